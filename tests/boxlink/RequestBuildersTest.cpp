// Every request builder: the frame it sends, whether it waits for a reply, its time-out and maximum sends,
// text fields bounded by their place in the frame, the login's enciphered fields and the bulk uploads.
#include "ChannelFixture.h"

#include "boxlink/BoxMessages.h"
#include "boxlink/Rc4.h"
#include "platform/win32/Text.h"

#include <cstring>
#include <map>

namespace {

using testbox::Bytes;
using Send = std::function<bool(KQ_TCP_ControlChannel&, HWND)>;

// Copies the characters with no length byte; SetBoxTime and SetTimeZone expect their text this
// way, with the length carried elsewhere or not at all.
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Puts a single length byte before the characters, so "bob" becomes {3, 'b', 'o', 'b'}. The cast
// keeps only the low 8 bits of the size, which is enough for the short texts used here.
Bytes counted(const std::string& s) {
    Bytes b{static_cast<std::uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// Gives every byte its own value, 0x80 + index, so a byte that lands at the wrong offset in the
// frame breaks the comparison.
BoxTaskRecord taskRecord() {
    BoxTaskRecord task;
    for (std::size_t i = 0; i < task.size(); ++i)
        task.data()[i] = static_cast<BYTE>(0x80 + i);
    return task;
}

// Gives each field a distinct value, so the expected record shows where StoreBoxFileRecord puts
// each one.
BoxFileItem fileItem() {
    BoxFileItem item;
    std::memcpy(item.name.data(), "show_part02", 11);
    item.value = 0x0102;
    item.pieces = 0x00070003;
    item.flag = 4;
    return item;
}

// The header bytes count up from 1, and the body byte i is i * 31 cut to 8 bits, so i = 9 gives
// 279, which becomes 23. Because 31 is odd, the pattern repeats only every 256 bytes, which makes
// a chunk that is dropped or duplicated show up.
FirmwareImage firmware(std::size_t size) {
    FirmwareImage image;
    for (std::size_t i = 0; i < image.header.size(); ++i)
        image.header[i] = static_cast<BYTE>(i + 1);
    image.bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        image.bytes[i] = static_cast<BYTE>(i * 31);
    return image;
}

// One row per builder: how to call it, the header words and payload its frame must carry, and what
// the channel must store for a reply.
struct BuilderCase {
    const char* name;
    // Builders that take no window ignore the HWND they are given.
    Send send;
    // The command and the three value words are passed to MakeFrame in the order they are
    // declared.
    DWORD command;
    DWORD value;
    DWORD value2;
    DWORD value3;
    std::vector<std::pair<std::size_t, Bytes>> payload; // every other byte of the frame is 0
    // With a reply: its time-out, maximum sends and failure message (0: none); without, timeoutMs is 0.
    DWORD timeoutMs;
    // The time-out test reads this value 2 as one re-send and any other value as none; LearnIrKey
    // has 0 and is never re-sent.
    int maxSends;
    // 0 means the window must receive no message at all when the request fails.
    UINT failure;
    WPARAM failureWParam;
};

// Built once and shared by RequestFile, StartFileTransfer and DeleteBoxFile, whose frames must all
// carry the same record.
const BoxFileItem kItem = fileItem();
// The 37-byte record as StoreBoxFileRecord writes it; the three file builders must place it at
// offset 16.
const Bytes kRecord = [] {
    Bytes r(37);
    StoreBoxFileRecord(kItem, r.data());
    return r;
}();
// The raw task bytes, which both the add and the update builder must copy to offset 16.
const Bytes kTask = [] {
    const BoxTaskRecord t = taskRecord();
    return Bytes(t.data(), t.data() + t.size());
}();
// firmware(0) has no body, but its header is filled the same way as firmware(1437)'s, so it
// matches what FirmwareUpdate must send.
const Bytes kFirmwareHeader = [] {
    const FirmwareImage f = firmware(0);
    return Bytes(f.header.begin(), f.header.end());
}();

// The order of the rows matters: the first test expects one sequence number per row in this order,
// and the time-out test maps sequences back to rows.
const BuilderCase kBuilders[] = {
    {"Logout", [](auto& c, HWND) { return c.SendLogout(200); }, BOX_CMD_LOGOUT, 200, 0, 0, {}, 0, 0, 0, 0},
    {"StopScan", [](auto& c, HWND) { return c.SendStopScan(3); }, BOX_CMD_STOP_SCAN, 3, 0, 0, {}, 0, 0, 0, 0},
    {"KeepAlive",
     [](auto& c, HWND) { return c.SendKeepAlive(); },
     BOX_CMD_KEEP_ALIVE,
     48,
     0,
     0,
     {},
     0,
     0,
     0,
     0},
    {"SetSource",
     [](auto& c, HWND w) { return c.SendSetSource(w, 'S'); },
     BOX_CMD_SET_SOURCE,
     'S',
     0,
     0,
     {},
     10000,
     1,
     WM_BOX_SOURCE_FAILED,
     0},
    {"SetChannel",
     [](auto& c, HWND w) { return c.SendSetChannel(w, 0x1234); },
     BOX_CMD_SET_CHANNEL,
     0x1234,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_CHANNEL_FAILED,
     0},
    {"ScanRange",
     [](auto& c, HWND w) { return c.SendStartScan(w, 1, 7, true, 100, 200); },
     BOX_CMD_START_SCAN,
     'F',
     100,
     200,
     {{16, {7}}},
     8000,
     1,
     WM_BOX_SCAN_FINISHED,
     0},
    {"ScanAir",
     [](auto& c, HWND w) { return c.SendStartScan(w, 0, 9, true, 100, 200); },
     BOX_CMD_START_SCAN,
     'C',
     'A',
     0,
     {{16, {9}}},
     8000,
     1,
     WM_BOX_SCAN_FINISHED,
     0},
    {"ScanCable",
     [](auto& c, HWND w) { return c.SendStartScan(w, 0, 9, false, 0, 0); },
     BOX_CMD_START_SCAN,
     'C',
     'C',
     0,
     {{16, {9}}},
     8000,
     1,
     WM_BOX_SCAN_FINISHED,
     0},
    {"GetChannelTable",
     [](auto& c, HWND w) { return c.SendGetChannelTable(w); },
     BOX_CMD_GET_CHANNEL_TABLE,
     1,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_CHANNEL_TABLE_FAILED,
     0},
    {"SetPicture",
     [](auto& c, HWND w) { return c.SendSetPicture(w, 1, 2, 3, 250); },
     BOX_CMD_SET_PICTURE,
     4,
     0,
     0,
     {{16, {1, 2, 3, 250}}},
     8000,
     2,
     0,
     0},
    {"AddUser",
     [](auto& c, HWND w) { return c.SendAddUser(w, L"bob", L"pw"); },
     BOX_CMD_ADD_USER,
     0,
     0,
     0,
     {{16, counted("bob")}, {33, counted("pw")}},
     8000,
     2,
     WM_BOX_USER_ADD_FAILED,
     0},
    {"GetUsers",
     [](auto& c, HWND w) { return c.SendGetUsers(w); },
     BOX_CMD_GET_USERS,
     0,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_USERS_FAILED,
     0},
    {"ChangePassword",
     [](auto& c, HWND w) { return c.SendChangePassword(w, L"old", L"newer", L"bob"); },
     BOX_CMD_CHANGE_PASSWORD,
     0,
     0,
     0,
     {{16, counted("old")}, {33, counted("newer")}, {50, counted("bob")}},
     8000,
     2,
     WM_BOX_PASSWORD_CHANGE_FAILED,
     0},
    {"DeleteUser",
     [](auto& c, HWND w) { return c.SendDeleteUser(w, L"bob"); },
     BOX_CMD_DELETE_USER,
     0,
     0,
     0,
     {{16, counted("bob")}},
     8000,
     2,
     WM_BOX_USER_DELETE_FAILED,
     0},
    {"BeginIrLearning",
     [](auto& c, HWND w) { return c.SendBeginIrLearning(w, L"TV1"); },
     BOX_CMD_BEGIN_IR_LEARNING,
     0,
     0,
     0,
     {{16, counted("TV1")}},
     8000,
     2,
     0,
     0},
    {"EndIrLearning",
     [](auto& c, HWND w) { return c.SendEndIrLearning(w, L"TV1"); },
     BOX_CMD_END_IR_LEARNING,
     0,
     0,
     0,
     {{16, counted("TV1")}},
     8000,
     2,
     0,
     0},
    {"LearnIrKey",
     [](auto& c, HWND w) { return c.SendLearnIrKey(w, 5, L"TV1"); },
     BOX_CMD_LEARN_IR_KEY,
     5,
     0,
     0,
     {{16, counted("TV1")}},
     20000,
     0,
     WM_BOX_IR_LEARN_RESULT,
     0},
    {"IrKey",
     [](auto& c, HWND w) { return c.SendIrKey(w, 6, L"TV1"); },
     BOX_CMD_SEND_IR_KEY,
     6,
     0,
     0,
     {{16, counted("TV1")}},
     8000,
     2,
     WM_BOX_IR_SEND_FAILED,
     0},
    {"GetIrData",
     [](auto& c, HWND w) { return c.SendGetIrData(w); },
     BOX_CMD_GET_IR_DATA,
     0,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_IR_DATA_FAILED,
     0},
    {"PutIrData",
     [](auto& c, HWND w) {
         // The frame carries only the block's length, 3, as its value and has no payload; the
         // block bytes go out later through UploadIrData.
         const BYTE block[3] = {10, 11, 12};
         return c.SendPutIrData(3, block, w);
     },
     BOX_CMD_PUT_IR_DATA,
     3,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_IR_UPLOAD_FAILED,
     0},
    {"VideoQualityMode5",
     [](auto& c, HWND w) { return c.SendSetVideoQuality(5, 0, w, 0, 0); },
     BOX_CMD_SET_VIDEO_QUALITY,
     1,
     0,
     1,
     {},
     10000,
     1,
     WM_BOX_VIDEO_QUALITY_FAILED,
     0},
    {"VideoQualityNewSize",
     [](auto& c, HWND w) { return c.SendSetVideoQuality(0, 7, w, 900, 1); },
     BOX_CMD_SET_VIDEO_QUALITY,
     2,
     900,
     7,
     {{16, {200, 200}}},
     10000,
     1,
     WM_BOX_VIDEO_QUALITY_FAILED,
     0},
    {"FirmwareUpdate",
     [](auto& c, HWND w) { return c.SendFirmwareUpdate(w, firmware(1437)); },
     BOX_CMD_FIRMWARE_UPDATE,
     1437,
     0,
     0,
     {{16, kFirmwareHeader}},
     8000,
     1,
     WM_BOX_FIRMWARE_FAILED,
     0},
    {"TransportPort",
     [](auto& c, HWND w) { return c.SendSetTransportPort(w, 6000); },
     BOX_CMD_SET_TRANSPORT_PORT,
     6000,
     0,
     0,
     {},
     8000,
     2,
     0,
     0},
    {"SetCountry",
     [](auto& c, HWND w) { return c.SendSetCountry(w, 33); },
     BOX_CMD_SET_COUNTRY,
     33,
     0,
     0,
     {},
     10000,
     1,
     WM_BOX_COUNTRY_FAILED,
     0},
    {"SetBoxTime",
     [](auto& c, HWND w) { return c.SendSetBoxTime(L"2024:01:02:03:04", w); },
     BOX_CMD_SET_BOX_TIME,
     16,
     0,
     0,
     {{16, bytesOf("2024:01:02:03:04")}},
     8000,
     2,
     WM_BOX_TIME_FAILED,
     0},
    {"SetTimeZone",
     [](auto& c, HWND w) { return c.SendSetTimeZone(L"GMT+1", w, 5); },
     BOX_CMD_SET_TIME_ZONE,
     5,
     0,
     0,
     {{16, bytesOf("GMT+1")}},
     8000,
     2,
     WM_BOX_TIME_FAILED,
     1},
    {"GetBoxInfo",
     [](auto& c, HWND w) { return c.SendGetBoxInfo(w); },
     BOX_CMD_GET_BOX_INFO,
     0,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_INFO_FAILED,
     0},
    {"AddBoxTask",
     [](auto& c, HWND w) { return c.SendAddBoxTask(taskRecord(), w); },
     BOX_CMD_ADD_BOX_TASK,
     79,
     0,
     0,
     {{16, kTask}},
     8000,
     2,
     WM_BOX_TASK_ADD_FAILED,
     0},
    {"UpdateBoxTask",
     [](auto& c, HWND w) { return c.SendUpdateBoxTask(taskRecord(), w); },
     BOX_CMD_UPDATE_BOX_TASK,
     79,
     0,
     0,
     {{16, kTask}},
     8000,
     2,
     WM_BOX_TASK_UPDATE_FAILED,
     0},
    {"DeleteAllBoxTasks",
     [](auto& c, HWND w) { return c.SendDeleteBoxTask(200, w); },
     BOX_CMD_DELETE_BOX_TASK,
     200,
     200,
     0,
     {},
     8000,
     2,
     WM_BOX_TASK_DELETE_FAILED,
     0},
    {"GetFileList",
     [](auto& c, HWND w) { return c.SendGetFileList(w); },
     BOX_CMD_GET_FILE_LIST,
     0,
     0,
     0,
     {},
     8000,
     2,
     WM_BOX_FILE_LIST_FAILED,
     0},
    {"RequestFile",
     [](auto& c, HWND w) { return c.SendRequestFile(w, kItem); },
     BOX_CMD_REQUEST_FILE,
     0,
     0,
     0,
     {{16, kRecord}},
     8000,
     2,
     WM_BOX_FILE_REFUSED,
     0},
    {"StartFileTransfer",
     [](auto& c, HWND w) { return c.SendStartFileTransfer(w, kItem); },
     BOX_CMD_START_FILE_TRANSFER,
     0,
     0,
     0,
     {{16, kRecord}},
     8000,
     2,
     WM_BOX_FILE_TRANSFER_TIMEOUT,
     0},
    {"AbortFileTransfer",
     [](auto& c, HWND w) { return c.SendAbortFileTransfer(w, 3, 4); },
     BOX_CMD_ABORT_FILE_TRANSFER,
     0,
     3,
     4,
     {},
     8000,
     2,
     WM_BOX_TRANSFER_ABORT_FAILED,
     0},
    {"DeleteBoxFile",
     [](auto& c, HWND w) { return c.SendDeleteBoxFile(w, kItem); },
     BOX_CMD_DELETE_BOX_FILE,
     0,
     0,
     0,
     {{16, kRecord}},
     8000,
     2,
     WM_BOX_FILE_DELETE_FAILED,
     0},
};

// Builds the header with the row's words, overlays each payload piece at its offset, and seals the
// frame only afterwards, so the seal is made over the final bytes.
testbox::Frame expectedFrame(const BuilderCase& c, DWORD sequence) {
    testbox::Frame f = testbox::MakeFrame(sequence, c.command, c.value, c.value2, c.value3);
    for (const auto& [at, bytes] : c.payload)
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    testbox::Reseal(f);
    return f;
}

// At the real clock: no request timer expires while a case runs.
class RequestBuildersTest : public ChannelFixture {
protected:
    // Runs at scale 1.0; the class comment relies on this, since no case waits long enough for a
    // timer to fire.
    RequestBuildersTest() : ChannelFixture(1.0) {}
};

TEST_F(RequestBuildersTest, EveryBuilderSendsItsFrameWithRisingSequences) {
    // The sequence is pre-incremented before each comparison, so the first frame must carry
    // kFirstSequence + 1 and each later frame one more.
    DWORD sequence = KQ_TCP_ControlChannel::kFirstSequence;
    for (const BuilderCase& c : kBuilders) {
        SCOPED_TRACE(c.name);
        // Only rows with a reply add a pending entry; Logout, StopScan and KeepAlive must leave
        // the count as it was.
        const DWORD pendingBefore = channel->PendingCount();
        ASSERT_TRUE(c.send(*channel, window.hwnd()));
        const testbox::Frame frame = sent();
        EXPECT_EQ(frame, expectedFrame(c, ++sequence));
        EXPECT_EQ(channel->PendingCount(), pendingBefore + (c.timeoutMs ? 1 : 0));
    }
}

// All requests go out unanswered at once, each from its own window: each is re-sent as often as its
// maximum sends allow, not before its time-out, and fails once with its own message.
class RequestTimeoutsTest : public ChannelFixture {
protected:
    // Runs the fixture's clock at scale 100, against 1.0 above, so time-outs of 8 to 20 s pass
    // quickly.
    RequestTimeoutsTest() : ChannelFixture(100.0) {}
};

TEST_F(RequestTimeoutsTest, ReSendsAndFailuresFollowEachRequestsTimeOut) {
    std::vector<std::unique_ptr<Recorder>> windows;
    std::map<DWORD, const BuilderCase*> bySequence;
    // Every tick checked below is measured from here, taken before any request goes out, so a
    // re-send's tick minus start must reach its time-out.
    const DWORD start = GetTickCount();
    for (const BuilderCase& c : kBuilders) {
        // Rows without a reply store nothing that could be re-sent or fail, so they are skipped.
        if (!c.timeoutMs)
            continue;
        // Each request gets its own window, so every failure message can be traced back to one
        // row.
        windows.push_back(std::make_unique<Recorder>());
        ASSERT_TRUE(c.send(*channel, windows.back()->hwnd())) << c.name;
        // The sequence sits in bytes 4 to 7. std::map orders its keys in ascending order, and
        // sequences rise in send order, so iterating the map later visits the rows in the same
        // order as the windows were pushed.
        bySequence[testbox::Get32(sent().data() + 4)] = &c;
    }
    std::map<DWORD, std::vector<DWORD>> resends; // sequence -> ticks when the test saw them
    std::vector<testbox::Frame> resent;
    // Drains every frame as soon as it is sent and records its tick under its sequence. The loop
    // ends once nothing is pending, meaning every request has failed.
    ASSERT_TRUE(PumpUntilReal([&] {
        while (!nothingSent()) {
            const testbox::Frame frame = sent();
            resends[testbox::Get32(frame.data() + 4)].push_back(GetTickCount());
        }
        return channel->PendingCount() == 0;
    }));
    platform::PumpFor(25000); // a further period of the longest time-out: nothing more may come
    std::size_t i = 0;
    for (const auto& [sequence, c] : bySequence) {
        SCOPED_TRACE(c->name);
        // Relies on the map order matching the push order noted above.
        const Recorder& w = *windows[i++];
        const std::vector<DWORD>& again = resends[sequence];
        // A row with two sends is re-sent exactly once; a row with one send, or with 0, is not
        // re-sent at all.
        ASSERT_EQ(again.size(), c->maxSends == 2 ? 1u : 0u);
        for (DWORD tick : again)
            EXPECT_GE(tick - start, c->timeoutMs);
        const std::vector<Posted> failures = w.all();
        if (!c->failure) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, c->failure);
        EXPECT_EQ(failures[0].wParam, c->failureWParam);
        // The failure comes only after every send has timed out; SetChannel, with 8000 ms and 2
        // sends, fails no earlier than 16000 ms.
        EXPECT_GE(failures[0].tick - start, c->timeoutMs * (c->maxSends == 2 ? 2 : 1));
    }
    // What the failures send: a logout after none (no login here), a stop-scan after each scan.
    std::size_t stopScans = 0;
    // Sequences that no row sent are frames sent by the failure handling itself; the three scan
    // rows must add one stop-scan each.
    for (const auto& [sequence, ticks] : resends)
        if (!bySequence.count(sequence))
            stopScans += ticks.size();
    EXPECT_EQ(stopScans, 3u);
}

TEST_F(RequestBuildersTest, LoginFieldsAreEncipheredEachFromTheStartOfTheKeyStream) {
    // "abZd": the third byte meets the key stream's third byte, so the enciphered field holds a zero.
    ASSERT_TRUE(channel->SendLogin(window.hwnd(), L"admin", L"abZd", 'T', 0x1234, 7, 1, BOX_LOGIN_CONFIRMED));
    const testbox::Frame frame = sent();
    // Each call starts Rc4Crypt from kLoginKey afresh, so every field is enciphered from the first
    // byte of the key stream rather than carrying on from the field before it.
    const auto cipher = [](const std::string& s) {
        return Rc4Crypt(kLoginKey, reinterpret_cast<const BYTE*>(s.data()), s.size());
    };
    const std::vector<BYTE> user = cipher("admin");
    const std::vector<BYTE> password = cipher("abZd");
    EXPECT_EQ(password[2], 0);
    // The login frame carries the fixed sequence 0xF001, not the next value of the channel's
    // counter.
    testbox::Frame expected = testbox::MakeFrame(0xF001, BOX_CMD_LOGIN, 0, 'T', 0x1234);
    // The user field is a length byte at 16 with room up to 33, which leaves 16 bytes. The
    // password field is a length byte at 33 with room up to 80, which leaves 46 bytes. These match
    // the limits in kTextLimits.
    expected[16] = 5;
    std::copy(user.begin(), user.end(), expected.begin() + 17);
    expected[33] = 4;
    std::copy(password.begin(), password.end(), expected.begin() + 34);
    expected[80] = 7;
    expected[81] = 1;
    expected[112] = BOX_LOGIN_CONFIRMED;
    // Sealed after every field is set, just as expectedFrame does.
    testbox::Reseal(expected);
    EXPECT_EQ(frame, expected);

    // An empty password: length 0 and no bytes; the user name is still enciphered.
    ASSERT_TRUE(channel->SendLogin(window.hwnd(), L"admin", L"", 'C', 0, 0, 0, 0));
    const testbox::Frame empty = sent();
    EXPECT_EQ(empty[33], 0);
    // With no password, the whole field from 34 up to 80 stays zero.
    EXPECT_TRUE(std::all_of(empty.begin() + 34, empty.begin() + 80, [](std::uint8_t b) { return b == 0; }));
    // The user bytes must equal those enciphered for the first login, which shows the key stream
    // starts afresh for each frame.
    EXPECT_TRUE(std::equal(user.begin(), user.end(), empty.begin() + 17));
}

// One row per text field: a call that puts the given text into just that field, and how many
// converted bytes the field can hold.
struct TextLimit {
    const char* name;
    std::function<bool(KQ_TCP_ControlChannel&, HWND, const std::wstring&)> send;
    std::size_t room; // converted bytes
};

// Counted fields that run to the end of their frame stop at byte 176: 16 + 1 + 159, 33 + 1 + 142
// and 50 + 1 + 125. The login fields stop at 33 and 80.
const TextLimit kTextLimits[] = {
    {"LoginUser", [](auto& c, HWND w, const auto& t) { return c.SendLogin(w, t, L"", 0, 0, 0, 0, 0); }, 16},
    {"LoginPassword", [](auto& c, HWND w, const auto& t) { return c.SendLogin(w, L"u", t, 0, 0, 0, 0, 0); },
     46},
    {"AddUserName", [](auto& c, HWND w, const auto& t) { return c.SendAddUser(w, t, L""); }, 16},
    {"AddUserPassword", [](auto& c, HWND w, const auto& t) { return c.SendAddUser(w, L"u", t); }, 142},
    {"PasswordFirst", [](auto& c, HWND w, const auto& t) { return c.SendChangePassword(w, t, L"", L""); },
     16},
    {"PasswordSecond", [](auto& c, HWND w, const auto& t) { return c.SendChangePassword(w, L"", t, L""); },
     16},
    {"PasswordThird", [](auto& c, HWND w, const auto& t) { return c.SendChangePassword(w, L"", L"", t); },
     125},
    {"DeleteUser", [](auto& c, HWND w, const auto& t) { return c.SendDeleteUser(w, t); }, 159},
    {"IrProfile", [](auto& c, HWND w, const auto& t) { return c.SendLearnIrKey(w, 1, t); }, 159},
    {"BoxTime", [](auto& c, HWND w, const auto& t) { return c.SendSetBoxTime(t, w); }, 159},
    {"TimeZone", [](auto& c, HWND w, const auto& t) { return c.SendSetTimeZone(t, w, 1); }, 159},
};

TEST_F(RequestBuildersTest, TextsAreBoundedByTheirFieldInConvertedBytesAndSentUnaltered) {
    ASSERT_TRUE(platform::SetLegacyCodePage("CP936")); // two bytes per ideograph
    for (const TextLimit& limit : kTextLimits) {
        SCOPED_TRACE(limit.name);
        const DWORD pending = channel->PendingCount();
        // Half as many characters as bytes fit; one more character is two bytes too many.
        const std::wstring fits(limit.room / 2, L'\u4E2D');
        const std::wstring over = fits + L"\u4E2D";
        // A refused text must leave no frame on the wire and no pending request behind.
        EXPECT_FALSE(limit.send(*channel, window.hwnd(), over));
        EXPECT_TRUE(nothingSent());
        EXPECT_EQ(channel->PendingCount(), pending);
        ASSERT_TRUE(limit.send(*channel, window.hwnd(), fits));
        // The frame has the same size however long the text is.
        EXPECT_EQ(sent().size(), 188u);
        // In single bytes: exactly the room fits, one more does not.
        ASSERT_TRUE(platform::SetLegacyCodePage("WINDOWS-1252"));
        // Exactly as many single-byte characters as the room must be accepted, and one more
        // refused.
        EXPECT_TRUE(limit.send(*channel, window.hwnd(), std::wstring(limit.room, L'x')));
        EXPECT_EQ(sent().size(), 188u);
        EXPECT_FALSE(limit.send(*channel, window.hwnd(), std::wstring(limit.room + 1, L'x')));
        EXPECT_TRUE(nothingSent());
        // A character the code page lacks would reach the box as '?': another text, never sent.
        EXPECT_FALSE(limit.send(*channel, window.hwnd(), L"x\u03A9"));
        EXPECT_TRUE(nothingSent());
        // The two accepted sends each stored a pending request; the three refusals stored none.
        EXPECT_EQ(channel->PendingCount(), pending + 2);
        // Switches back to the double-byte code page, since the next row starts with ideographs.
        ASSERT_TRUE(platform::SetLegacyCodePage("CP936"));
    }
    // Leaves the single-byte code page set for the tests that follow.
    ASSERT_TRUE(platform::SetLegacyCodePage("WINDOWS-1252"));
}

TEST_F(RequestTimeoutsTest, NoWindowOrNoSocketSendsNothingAndStoresNothing) {
    // A request that expects a reply needs a window to post to, so without one nothing is sent or
    // stored.
    EXPECT_FALSE(channel->SendSetChannel(nullptr, 1));
    EXPECT_TRUE(nothingSent());
    EXPECT_EQ(channel->PendingCount(), 0u);
    // With the socket closed, both a bulk request and a request without a reply must be refused.
    channel->Close();
    const BYTE block[2] = {10, 1};
    EXPECT_FALSE(channel->SendPutIrData(2, block, window.hwnd()));
    EXPECT_EQ(link.keepAlive, 1); // as it was
    EXPECT_FALSE(channel->SendLogout(0));
    EXPECT_EQ(channel->PendingCount(), 0u);
    // Waits longer, on this clock, than any time-out, so a leftover timer would have posted to the
    // window by now.
    platform::PumpFor(30000);
    EXPECT_TRUE(window.all().empty()); // no timer was left behind
}

TEST_F(RequestBuildersTest, KeepAliveWaitsForTheBulkUploadFlag) {
    const BYTE block[2] = {10, 1};
    // An accepted IR upload request clears link.keepAlive, which is the bulk upload flag.
    ASSERT_TRUE(channel->SendPutIrData(2, block, window.hwnd()));
    sent();
    EXPECT_EQ(link.keepAlive, 0);
    // While the flag is 0, keep-alives are refused and nothing goes out.
    EXPECT_FALSE(channel->SendKeepAlive());
    EXPECT_TRUE(nothingSent());
    // The test sets the flag back by hand, and the keep-alive goes out again.
    link.keepAlive = 1;
    EXPECT_TRUE(channel->SendKeepAlive());
    EXPECT_EQ(testbox::Get32(sent().data() + 8), BOX_CMD_KEEP_ALIVE);
}

TEST_F(RequestBuildersTest, FirmwareGoesOutInTypedChunksOfAtMost1436) {
    // 0 gives no chunk at all; 1436 gives one full chunk; 1437 gives 1436 + 1; 3000 gives 1436 +
    // 1436 + 128.
    for (std::size_t size : {std::size_t{0}, std::size_t{1436}, std::size_t{1437}, std::size_t{3000}}) {
        SCOPED_TRACE(size);
        const FirmwareImage image = firmware(size);
        ASSERT_TRUE(channel->SendFirmwareUpdate(window.hwnd(), image));
        sent();
        ASSERT_TRUE(channel->UploadFirmwareImage());
        Bytes body;
        for (std::size_t at = 0; at < size;) {
            const std::size_t n = std::min<std::size_t>(size - at, 1436);
            const Bytes header = take(4);
            // Each chunk starts with type 9, then 0, then its length in little-endian order: 1436
            // = 0x059C gives {9, 0, 0x9C, 0x05}.
            ASSERT_EQ(header, (Bytes{9, 0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)}));
            const Bytes chunk = take(n);
            body.insert(body.end(), chunk.begin(), chunk.end());
            at += n;
        }
        EXPECT_EQ(body, image.bytes);
        // The count covers only body bytes, not the 4-byte chunk headers.
        EXPECT_EQ(channel->FirmwareBytesSent(), size);
        EXPECT_TRUE(nothingSent());
    }
}

TEST_F(RequestBuildersTest, IrBlockGoesOutRaw) {
    // The bytes follow index mod 256, so a slip in order inside the upload would show up.
    Bytes block(2880);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(channel->SendPutIrData(static_cast<DWORD>(block.size()), block.data(), window.hwnd()));
    sent();
    // Unlike firmware, the IR block goes out with no chunk headers, byte for byte as given.
    ASSERT_TRUE(channel->UploadIrData());
    EXPECT_EQ(take(block.size()), block);
    EXPECT_TRUE(nothingSent());
}

// Repeats 100 times and alternates whether the box end closes before or after Close. Either way
// Close must end both threads, and the channel must then refuse to send.
TEST(ChannelLifecycleTest, CloseRightAfterTheStartStopsBothThreads) {
    WSADATA data;
    // Sockets under Windows need WSAStartup before any use.
    WSAStartup(MAKEWORD(2, 2), &data);
    BoxLinkState link;
    KQ_TCP_ControlChannel channel(link);
    for (int i = 0; i < 100; ++i) {
        int fds[2];
        // fds[0] is adopted as the channel's socket; fds[1] plays the box's end of the connection.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        channel.Adopt(fds[0]);
        channel.StartThreads();
        if (i % 2)
            ::close(fds[1]); // the box goes away as well
        channel.Close();
        EXPECT_FALSE(channel.SendLogout(0));
        if (i % 2 == 0)
            ::close(fds[1]);
    }
}

} // namespace
