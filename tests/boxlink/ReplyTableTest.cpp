// The reply handler: one case per row of its table (what is posted, what the player is told, whether the
// request stays pending), and the rows whose effects go further: the login's values, the stream change
// and its order, the scan's life, the uploads.
#include "ChannelFixture.h"

#include "boxlink/BoxMessages.h"

#include <cstring>

namespace {

using testbox::Bytes;
using Send = std::function<bool(KQ_TCP_ControlChannel&, HWND)>;
// Wildcard for Expect: a wParam equal to kAny, or an lParam equal to static_cast<LPARAM>(kAny), is
// not compared, for values the handler computes such as a pointer to copied text.
constexpr WPARAM kAny = ~WPARAM{0};

// One window message the row expects, in posting order. The parameters default to zero, so a row
// such as {WM_BOX_LOGIN_CONFIRM} requires both wParam and lParam to be 0.
struct Expect {
    UINT message;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// One row of the reply table. value, value2, value3 and bytes make up the reply that answer()
// builds for the request that send issued. Each bytes pair is an offset and the bytes written
// there: in LoginAccepted, {48, {33}} places 33 at offset 48, and the row expects it back as
// lParam 33. posted and player list, in order, what the window receives and what the player is
// called with.
struct ReplyCase {
    const char* name;
    Send send;
    std::uint32_t value;
    std::uint32_t value2;
    std::uint32_t value3;
    std::vector<std::pair<std::size_t, Bytes>> bytes;
    std::vector<Expect> posted;
    std::vector<std::string> player;
    bool stays = false; // the request is still pending afterwards
};

// gtest prints a failing parameter through this overload, so a failure shows the row's name rather
// than the raw bytes of the struct and its std::function.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Each Send issues one request with fixed arguments and returns what the Send method returned. The
// generic lambdas convert to Send, which binds auto& to KQ_TCP_ControlChannel&.
const Send kLogin = [](auto& c, HWND w) { return c.SendLogin(w, L"u", L"p", 'T', 0, 0, 0, 0); };
const Send kSource = [](auto& c, HWND w) { return c.SendSetSource(w, 'C'); };
const Send kCountry = [](auto& c, HWND w) { return c.SendSetCountry(w, 33); };
const Send kChannel = [](auto& c, HWND w) { return c.SendSetChannel(w, 0x500); };
const Send kScan = [](auto& c, HWND w) { return c.SendStartScan(w, 0, 1, true, 0, 0); };
const Send kTable = [](auto& c, HWND w) { return c.SendGetChannelTable(w); };
const Send kPicture = [](auto& c, HWND w) { return c.SendSetPicture(w, 1, 2, 3, 4); };
const Send kAddUser = [](auto& c, HWND w) { return c.SendAddUser(w, L"a", L"b"); };
const Send kUsers = [](auto& c, HWND w) { return c.SendGetUsers(w); };
const Send kPassword = [](auto& c, HWND w) { return c.SendChangePassword(w, L"a", L"b", L"c"); };
const Send kDeleteUser = [](auto& c, HWND w) { return c.SendDeleteUser(w, L"a"); };
const Send kLearn = [](auto& c, HWND w) { return c.SendLearnIrKey(w, 1, L"p"); };
const Send kIrKey = [](auto& c, HWND w) { return c.SendIrKey(w, 1, L"p"); };
const Send kGetIr = [](auto& c, HWND w) { return c.SendGetIrData(w); };
const Send kPutIr = [](auto& c, HWND w) {
    const BYTE block[4] = {10, 20, 30, 40};
    return c.SendPutIrData(4, block, w);
};
const Send kQuality = [](auto& c, HWND w) { return c.SendSetVideoQuality(1, 0, w, 0, 1); };
// 1437 bytes is one more than the 1436-byte block the upload sends first, so an accepted reply
// produces two blocks; the upload test below checks both.
const Send kFirmware = [](auto& c, HWND w) {
    FirmwareImage image;
    image.bytes.assign(1437, 0x5A);
    return c.SendFirmwareUpdate(w, image);
};
const Send kTime = [](auto& c, HWND w) { return c.SendSetBoxTime(L"2024:05:06:07:08", w); };
const Send kZone = [](auto& c, HWND w) { return c.SendSetTimeZone(L"GMT", w, 3); };
const Send kAddTask = [](auto& c, HWND w) { return c.SendAddBoxTask(BoxTaskRecord{}, w); };
const Send kDeleteTask = [](auto& c, HWND w) { return c.SendDeleteBoxTask(3, w); };
const Send kUpdateTask = [](auto& c, HWND w) { return c.SendUpdateBoxTask(BoxTaskRecord{}, w); };
const Send kFileList = [](auto& c, HWND w) { return c.SendGetFileList(w); };
const Send kRequestFile = [](auto& c, HWND w) { return c.SendRequestFile(w, BoxFileItem{}); };
const Send kStartTransfer = [](auto& c, HWND w) { return c.SendStartFileTransfer(w, BoxFileItem{}); };
const Send kAbort = [](auto& c, HWND w) { return c.SendAbortFileTransfer(w, 1, 2); };
const Send kDeleteFile = [](auto& c, HWND w) { return c.SendDeleteBoxFile(w, BoxFileItem{}); };
const Send kPort = [](auto& c, HWND w) { return c.SendSetTransportPort(w, 1); };
const Send kInfo = [](auto& c, HWND w) { return c.SendGetBoxInfo(w); };

// Player calls when a stream-change reply restarts live view. The size comes from
// link.currentSizeClass, which the table test sets to 2. The standard follows value3: 3000 gives
// 1, while 2000 in the stream-change test gives 0.
const std::vector<std::string> kRestart = {"size 2", "standard 1", "restart"};
// Source and country replies that only switch flush audio before video. Channel and picture
// replies flush in the opposite order, so the two lists are not interchangeable.
const std::vector<std::string> kAudioVideo = {"flush audio", "flush video"};
const std::vector<std::string> kVideoAudio = {"flush video", "flush audio"};

// Scan rows show its codes: 200 posts started, and 250 posts nothing. Both keep the entry pending.
// 201 and 202 finish and release it, 300 is ignored but stays pending, and any other value, 0
// included, is a found channel with value2 as wParam and value as lParam. Other rows give a
// refusal as 0 and acceptance as 1, with extra values noted by name, such as a file list of 32769
// refused while 100 posts nothing.
const ReplyCase kReplies[] = {
    {"LoginConfirm", kLogin, 400, 0, 0, {}, {{WM_BOX_LOGIN_CONFIRM}}, {}},
    {"LoginAccepted", kLogin, 1, 3000, 4, {{48, {33}}}, {{WM_BOX_LOGIN_OK, kAny, 33}}, {}},
    {"LoginAccepted200", kLogin, 200, 2000, 4, {}, {{WM_BOX_LOGIN_OK, kAny, 0}}, {}},
    {"LoginRefused", kLogin, 5, 0, 0, {}, {{WM_BOX_LOGIN_FAILED, 6}}, {}},
    {"SourceSwitched", kSource, 1, 0, 0, {}, {{WM_BOX_SOURCE_CHANGED}}, kAudioVideo},
    {"SourceRestarted", kSource, 1, 1, 3000, {}, {{WM_BOX_SOURCE_CHANGED, 1}}, kRestart},
    {"SourceRefused", kSource, 0, 1, 0, {}, {{WM_BOX_SOURCE_FAILED}}, {}},
    {"CountrySwitched", kCountry, 1, 0, 0, {}, {{WM_BOX_COUNTRY_SET}}, kAudioVideo},
    {"CountryRestarted", kCountry, 1, 1, 3000, {}, {{WM_BOX_COUNTRY_SET, 1}}, kRestart},
    {"CountryRefused", kCountry, 2, 1, 0, {}, {{WM_BOX_COUNTRY_FAILED}}, {}},
    {"ChannelSet", kChannel, 1, 0, 0, {}, {{WM_BOX_CHANNEL_SET}}, kVideoAudio},
    {"ChannelRefused", kChannel, 0, 0, 0, {}, {{WM_BOX_CHANNEL_FAILED}}, {}},
    {"ScanStarted", kScan, 200, 0, 0, {}, {{WM_BOX_SCAN_STARTED}}, {}, true},
    {"ScanAlive", kScan, 250, 0, 0, {}, {}, {}, true},
    {"ScanFound", kScan, 17, 0x2345, 0, {}, {{WM_BOX_SCAN_CHANNEL_FOUND, 0x2345, 17}}, {}, true},
    {"ScanFoundZero", kScan, 0, 0x100, 0, {}, {{WM_BOX_SCAN_CHANNEL_FOUND, 0x100, 0}}, {}, true},
    {"ScanFinished201", kScan, 201, 0, 0, {}, {{WM_BOX_SCAN_FINISHED}}, {}},
    {"ScanFinished202", kScan, 202, 0, 0, {}, {{WM_BOX_SCAN_FINISHED}}, {}},
    {"ScanUnknown", kScan, 300, 0, 0, {}, {}, {}, true},
    {"ChannelTableRefused", kTable, 0, 0, 0, {}, {{WM_BOX_CHANNEL_TABLE_FAILED}}, {}},
    {"ChannelTableComing", kTable, 1, 0, 0, {}, {}, {}},
    {"ChannelTableOther", kTable, 7, 0, 0, {}, {}, {}},
    {"PictureSet", kPicture, 1, 0, 0, {}, {}, kVideoAudio},
    {"PictureRefused", kPicture, 0, 0, 0, {}, {}, {}},
    {"UserAdded", kAddUser, 1, 0, 0, {}, {{WM_BOX_USER_ADDED}}, {}},
    {"UserAddFailed", kAddUser, 0, 0, 0, {}, {{WM_BOX_USER_ADD_FAILED}}, {}},
    {"UsersReceived", kUsers, 1, 0, 0, {{175, {3}}}, {{WM_BOX_USERS_RECEIVED, 3}}, {}},
    {"UsersFailed", kUsers, 0, 0, 0, {{175, {3}}}, {{WM_BOX_USERS_FAILED}}, {}},
    {"PasswordChanged", kPassword, 1, 0, 0, {}, {{WM_BOX_PASSWORD_CHANGED}}, {}},
    {"PasswordRefused", kPassword, 0, 0, 0, {}, {{WM_BOX_PASSWORD_CHANGE_FAILED}}, {}},
    {"PasswordOther", kPassword, 7, 0, 0, {}, {}, {}},
    {"UserDeleted", kDeleteUser, 1, 0, 0, {}, {{WM_BOX_USER_DELETED}}, {}},
    {"UserDeleteFailed", kDeleteUser, 0, 0, 0, {}, {{WM_BOX_USER_DELETE_FAILED}}, {}},
    {"IrLearnt", kLearn, 1, 0, 0, {}, {{WM_BOX_IR_LEARN_RESULT, 1}}, {}},
    {"IrNotLearnt", kLearn, 3, 0, 0, {}, {{WM_BOX_IR_LEARN_RESULT, 0}}, {}},
    {"IrKeySent", kIrKey, 1, 0, 0, {}, {}, {}},
    {"IrKeyFailed", kIrKey, 0, 0, 0, {}, {{WM_BOX_IR_SEND_FAILED}}, {}},
    {"IrKeyOther", kIrKey, 2, 0, 0, {}, {{WM_BOX_IR_SEND_FAILED}}, {}},
    {"IrDataRefused", kGetIr, 0, 0, 0, {}, {{WM_BOX_IR_DATA_FAILED}}, {}},
    {"IrDataComing", kGetIr, 6, 0, 0, {}, {}, {}},
    {"IrUploaded", kPutIr, 1, 0, 0, {}, {{WM_BOX_IR_UPLOAD_OK}}, {}},
    {"IrUploadRefused", kPutIr, 0, 0, 0, {}, {{WM_BOX_IR_UPLOAD_FAILED}}, {}},
    {"IrUploadOther", kPutIr, 9, 0, 0, {}, {}, {}},
    {"QualitySet", kQuality, 1, 0, 0, {}, {{WM_BOX_VIDEO_QUALITY_OK, 0}}, {}},
    {"QualityNewStream", kQuality, 1, 0, 0, {{16, {200}}}, {{WM_BOX_VIDEO_QUALITY_OK, 200}}, {}},
    {"QualityRefused", kQuality, 0, 0, 0, {{16, {200}}}, {{WM_BOX_VIDEO_QUALITY_FAILED}}, {}},
    {"FirmwareSent", kFirmware, 1, 0, 0, {}, {{WM_BOX_FIRMWARE_SENT}}, {}},
    {"FirmwareRefused", kFirmware, 0, 0, 0, {}, {{WM_BOX_FIRMWARE_FAILED}}, {}},
    {"BoxTimeSet", kTime, 1, 0, 0, {}, {{WM_BOX_TIME, 0, static_cast<LPARAM>(kAny)}}, {}},
    {"BoxTimeFailed", kTime, 0, 0, 0, {}, {{WM_BOX_TIME_FAILED, 0}}, {}},
    {"ZoneSet", kZone, 1, 0, 0, {}, {{WM_BOX_TIME, 1, static_cast<LPARAM>(kAny)}}, {}},
    {"ZoneFailed", kZone, 0, 0, 0, {}, {{WM_BOX_TIME_FAILED, 1}}, {}},
    {"TaskAdded", kAddTask, 1, 9, 0, {}, {{WM_BOX_TASK_ADDED, 9}}, {}},
    {"TaskAddFailed", kAddTask, 0, 9, 0, {}, {{WM_BOX_TASK_ADD_FAILED}}, {}},
    {"TaskDeleted", kDeleteTask, 1, 3, 0, {}, {{WM_BOX_TASK_DELETED, 3}}, {}},
    {"AllTasksDeleted", kDeleteTask, 1, 200, 0, {}, {{WM_BOX_ALL_TASKS_DELETED}}, {}},
    {"TaskDeleteFailed", kDeleteTask, 0, 200, 0, {}, {{WM_BOX_TASK_DELETE_FAILED}}, {}},
    {"TaskUpdated", kUpdateTask, 1, 4, 0, {}, {{WM_BOX_TASK_UPDATED, 4}}, {}},
    {"TaskUpdateFailed", kUpdateTask, 0, 4, 0, {}, {{WM_BOX_TASK_UPDATE_FAILED}}, {}},
    {"FileListRefused", kFileList, 0, 0, 0, {}, {{WM_BOX_FILE_LIST_FAILED}}, {}},
    {"FileListComing", kFileList, 100, 0, 0, {}, {}, {}},
    {"FileListTooLong", kFileList, 32769, 0, 0, {}, {{WM_BOX_FILE_LIST_FAILED}}, {}},
    {"FileAccepted", kRequestFile, 5000, 0, 0, {}, {{WM_BOX_FILE_ACCEPTED, 5000}}, {}},
    {"FileRefused", kRequestFile, 0, 0, 0, {}, {{WM_BOX_FILE_REFUSED}}, {}},
    {"TransferStarted", kStartTransfer, 1, 0, 0, {}, {}, {}},
    {"TransferStartRefused", kStartTransfer, 0, 0, 0, {}, {}, {}},
    {"TransferAborted", kAbort, 1, 0, 0, {}, {{WM_BOX_TRANSFER_ABORTED}}, {}},
    {"TransferAbortFailed", kAbort, 0, 0, 0, {}, {{WM_BOX_TRANSFER_ABORT_FAILED}}, {}},
    {"FileDeleted", kDeleteFile, 1, 0, 0, {}, {{WM_BOX_FILE_DELETED}}, {}},
    {"FileDeleteFailed", kDeleteFile, 0, 0, 0, {}, {{WM_BOX_FILE_DELETE_FAILED}}, {}},
    {"TransportPortSet", kPort, 1, 0, 0, {}, {}, {}},
    {"BoxInfoReply", kInfo, 1, 0, 0, {}, {}, {}},
    {"BoxInfoRefused", kInfo, 0, 0, 0, {}, {{WM_BOX_INFO_FAILED}}, {}},
    {"BoxInfoOther", kInfo, 2, 0, 0, {}, {}, {}},
};

class ReplyTableTest : public ChannelFixture, public ::testing::WithParamInterface<ReplyCase> {
protected:
    // At the real clock: no request timer expires while a case runs.
    ReplyTableTest() : ChannelFixture(1.0) {}
    // Reads what the handler sent after the reply one byte at a time until nothing is left.
    // Examples are the logout after a refused login and the blocks of accepted uploads. No row
    // checks these bytes, but they are consumed before the checks run.
    void drain() {
        while (!nothingSent())
            take(1);
    }
};

// Size class 2 is what the restart rows expect to see in their "size 2" player call.
TEST_P(ReplyTableTest, PostsTellsThePlayerAndReleasesTheRequest) {
    const ReplyCase& c = GetParam();
    link.currentSizeClass = 2;
    ASSERT_TRUE(c.send(*channel, window.hwnd()));
    const testbox::Frame request = sent();
    // The reply is built from the request frame it answers, so it matches that request's pending
    // entry.
    answer(request, c.value, c.value2, c.value3, c.bytes);
    // One dispatch consumes the single reply frame and leaves the input empty.
    EXPECT_EQ(dispatch(), KQ_TCP_ControlChannel::DispatchStep::Empty);
    drain();
    ASSERT_EQ(window.all().size(), c.posted.size());
    for (std::size_t i = 0; i < c.posted.size(); ++i) {
        const Posted& p = window.all()[i];
        EXPECT_EQ(p.message, c.posted[i].message) << i;
        if (c.posted[i].wParam != kAny) {
            EXPECT_EQ(p.wParam, c.posted[i].wParam) << i;
        }
        if (c.posted[i].lParam != static_cast<LPARAM>(kAny)) {
            EXPECT_EQ(p.lParam, c.posted[i].lParam) << i;
        }
    }
    EXPECT_EQ(player.calls(), c.player);
    // A row that does not set stays must leave no pending entry, whether it posted something or
    // not.
    EXPECT_EQ(channel->PendingCount(), c.stays ? 1u : 0u);
    // Reply handling posts to the request's window only; the main window receives nothing in any
    // row.
    EXPECT_TRUE(main.all().empty());
}

// Row names become the test names, so each name must be unique and usable as a gtest identifier.
INSTANTIATE_TEST_SUITE_P(Rows, ReplyTableTest, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

class ReplyEffectsTest : public ChannelFixture {
protected:
    ReplyEffectsTest() : ChannelFixture(1.0) {}
};

// Sequences 0xF0F0 and 0xF0F1 match no pending request. keepAlive is cleared between the two
// frames to show that the IR upload reply sets it back to 1 even without a matching entry.
TEST_F(ReplyEffectsTest, ReplyThatIsNotPendingIsIgnored) {
    feed(testbox::MakeFrame(0xF0F0, BOX_CMD_SET_CHANNEL, 1));
    link.keepAlive = 0;
    feed(testbox::MakeFrame(0xF0F1, BOX_CMD_PUT_IR_DATA, 1));
    dispatch();
    EXPECT_TRUE(window.all().empty());
    EXPECT_TRUE(player.calls().empty());
    EXPECT_EQ(link.keepAlive, 1); // an IR upload reply always ends with keep-alives allowed again
    EXPECT_TRUE(nothingSent());   // and uploads nothing
}

// Login reply layout: a 16-byte record at 16, the lParam byte at 48, 12 hardware-address
// characters at 49, a little-endian 32-bit value at 80, the address text at 112 and the network
// mode at 144. value2 3000 gives video standard 1. value3 5 lies within 2 to 6 and maps to quality
// 5 - 2 = 3.
TEST_F(ReplyEffectsTest, AcceptedLoginKeepsItsValuesForTheWindows) {
    ASSERT_TRUE(kLogin(*channel, window.hwnd()));
    Bytes record(16, 'R');
    record[10] = 0; // the text ends at its first zero byte
    answer(sent(), 1, 3000, 5,
           {{16, record},
            {48, {44}},
            {49, Bytes{'0', '0', '1', '1', '2', '2', 'A', 'A', 'B', 'B', 'C', 'C'}},
            {80, {0x78, 0x56, 0x34, 0x12}},
            {112, Bytes{'1', '9', '2', '.', '1', '6', '8', '.', '1', '.', '2', '0', 0}},
            {144, {2}}});
    dispatch();
    ASSERT_EQ(window.count(WM_BOX_LOGIN_OK), 1);
    const Posted ok = window.of(WM_BOX_LOGIN_OK)[0];
    // wParam points to a 17-byte copy: all 16 record bytes, including those after the zero at 10,
    // followed by a terminating zero.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(ok.wParam), record.data(), 16), 0);
    EXPECT_EQ(reinterpret_cast<const char*>(ok.wParam)[16], 0);
    EXPECT_EQ(ok.lParam, 44);
    const LoginReplyValues values = channel->LoginReply();
    EXPECT_EQ(values.record, "RRRRRRRRRR");
    EXPECT_EQ(values.hardwareAddress, "001122AABBCC");
    EXPECT_EQ(values.value80, 0x12345678u);
    EXPECT_EQ(values.addressText, "192.168.1.20");
    EXPECT_EQ(values.networkMode, 2);
    EXPECT_EQ(link.loginResult, 1);
    EXPECT_EQ(link.videoStandard, 1);
    EXPECT_EQ(link.qualityIndex, 3);
    EXPECT_EQ(link.currentSizeClass, 3);
}

// Inside 2 to 6, quality is value3 - 2, so 2 gives 0 and 6 gives 4. Outside that range it depends
// on the mode: LAN and none give 4, relay gives 1. A 200 reply leaves loginResult at 0, while a 1
// reply sets it to 1.
TEST_F(ReplyEffectsTest, QualityOutsideTwoToSixDependsOnTheMode) {
    const struct {
        BoxMode mode;
        std::uint32_t reply;
        int loginResult;
        std::uint32_t value3;
        int quality;
    } cases[] = {
        {BOX_MODE_LAN, 200, 0, 9, 4}, {BOX_MODE_RELAY, 200, 0, 9, 1}, {BOX_MODE_RELAY, 1, 1, 1, 1},
        {BOX_MODE_LAN, 1, 1, 2, 0},   {BOX_MODE_LAN, 1, 1, 6, 4},     {BOX_MODE_NONE, 1, 1, 0, 4},
    };
    for (const auto& c : cases) {
        link.mode = c.mode;
        ASSERT_TRUE(kLogin(*channel, window.hwnd()));
        answer(sent(), c.reply, 0, c.value3);
        dispatch();
        EXPECT_EQ(link.qualityIndex, c.quality) << c.value3;
        EXPECT_EQ(link.currentSizeClass, c.quality);
        EXPECT_EQ(link.loginResult, c.loginResult);
    }
}

// Refusal code 3 sets login state 6 and sends a logout frame. That frame carries the logout
// command at offset 8 and 0 at offset 12.
TEST_F(ReplyEffectsTest, RefusedLoginSetsStateSixAndLogsOut) {
    ASSERT_TRUE(kLogin(*channel, window.hwnd()));
    answer(sent(), 3);
    dispatch();
    EXPECT_EQ(link.loginState, 6u);
    const testbox::Frame logout = sent();
    EXPECT_EQ(testbox::Get32(logout.data() + 8), BOX_CMD_LOGOUT);
    EXPECT_EQ(testbox::Get32(logout.data() + 12), 0u);
}

TEST_F(ReplyEffectsTest, StreamChangeRestartsLiveThenPostsThenLetsTheParserGoOn) {
    for (std::uint32_t command : {BOX_CMD_SET_SOURCE, BOX_CMD_SET_COUNTRY}) {
        SCOPED_TRACE(command);
        // Reset on each pass, so generation is expected to be 1 again for the second command.
        link.ResetForLogin();
        link.currentSizeClass = 1;
        player.clear();
        window.clear();
        // These start at values the checks reject, so the checks fail if onRestart never runs.
        bool queuedAtRestart = true;
        DWORD restartedAtRestart = 99;
        // Checked at the moment of the restart: the record types and the new generation are
        // already set, no message is queued for the window yet, and restartedGeneration is still
        // 0. Only afterwards does it reach 1 and the message get posted.
        player.onRestart = [&] {
            MSG msg;
            queuedAtRestart = PeekMessage(&msg, window.hwnd(), 0, 0, PM_NOREMOVE);
            restartedAtRestart = link.restartedGeneration;
            EXPECT_EQ(link.videoRecordType, 31);
            EXPECT_EQ(link.audioRecordType, 26);
            EXPECT_EQ(link.waitForNewStream, 1);
            EXPECT_EQ(link.generation, 1u);
        };
        ASSERT_TRUE(command == BOX_CMD_SET_SOURCE ? kSource(*channel, window.hwnd())
                                                  : kCountry(*channel, window.hwnd()));
        // value2 1 selects the restart path, and value3 2000 gives standard 0 in the player call.
        answer(sent(), 1, 1, 2000);
        dispatch();
        EXPECT_FALSE(queuedAtRestart);
        EXPECT_EQ(restartedAtRestart, 0u);
        EXPECT_EQ(link.restartedGeneration, 1u);
        EXPECT_EQ(link.videoStandard, 0);
        EXPECT_EQ(player.calls(), (std::vector<std::string>{"size 1", "standard 0", "restart"}));
        ASSERT_EQ(window.all().size(), 1u);
        EXPECT_EQ(window.all()[0].wParam, 1u);
    }
    player.onRestart = nullptr;
}

// The box changed its stream with no reply to say so: the link follows as a restarting reply would, but
// not while a request that may change the stream waits for its own reply.
TEST_F(ReplyEffectsTest, TheLinkFollowsTheBoxsStreamWhenNoStreamChangeWaits) {
    link.currentSizeClass = 2;
    for (const Send& send : {kSource, kCountry, kQuality}) {
        ASSERT_TRUE(send(*channel, window.hwnd()));
        const testbox::Frame request = sent();
        // FollowBoxStream does nothing and returns false while a source, country or quality
        // request is pending. The refusal that follows releases the request before the next one is
        // sent.
        EXPECT_FALSE(channel->FollowBoxStream());
        answer(request, 0); // refused: it waits no longer
        dispatch();
    }
    EXPECT_EQ(link.generation, 0u);
    EXPECT_TRUE(player.calls().empty());
    window.clear();
    // With nothing pending, the link restarts as a restarting reply would, with size 2 from
    // currentSizeClass and standard 0. Unlike a reply, it posts no window message.
    ASSERT_TRUE(channel->FollowBoxStream());
    EXPECT_EQ(link.videoRecordType, 31);
    EXPECT_EQ(link.audioRecordType, 26);
    EXPECT_EQ(link.generation, 1u);
    EXPECT_EQ(link.restartedGeneration, 1u);
    EXPECT_EQ(player.calls(), (std::vector<std::string>{"size 2", "standard 0", "restart"}));
    EXPECT_TRUE(window.all().empty());
}

TEST_F(ReplyEffectsTest, NewSizeStartsAGenerationThatTheWindowRestarts) {
    // A new size advances the video record type by 16 as a byte: 0xF8 + 0x10 = 0x108, kept as
    // 0x08.
    link.videoRecordType = 0xF8; // record types wrap as bytes
    ASSERT_TRUE(kQuality(*channel, window.hwnd()));
    answer(sent(), 1, 0, 0, {{16, {200}}});
    dispatch();
    EXPECT_EQ(link.videoRecordType, 0x08);
    EXPECT_EQ(link.audioRecordType, 26);
    EXPECT_EQ(link.waitForNewStream, 1);
    EXPECT_EQ(link.generation, 1u);
    // The player is not called here. The generation is raised to 1 while restartedGeneration stays
    // 0.
    EXPECT_EQ(link.restartedGeneration, 0u); // the window restarts live view and raises it
    EXPECT_TRUE(player.calls().empty());
}

TEST_F(ReplyEffectsTest, DataRepliesCarryTheirOwnCopies) {
    ASSERT_TRUE(kUsers(*channel, window.hwnd()));
    // A 160-byte users block at offset 16, filled with i + 7, so a misplaced or shifted copy would
    // not compare equal.
    Bytes block(160);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i + 7);
    answer(sent(), 1, 0, 0, {{16, block}});
    // Two time replies are dispatched together, so a shared buffer would show the second text
    // under both messages.
    ASSERT_TRUE(kTime(*channel, window.hwnd()));
    answer(sent(), 1, 0, 0, {{48, Bytes(32, 'T')}});
    ASSERT_TRUE(kTime(*channel, window.hwnd()));
    answer(sent(), 1, 0, 0, {{48, Bytes(32, 'U')}});
    dispatch();
    const std::array<BYTE, 160> users = channel->UserBlock();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), users.begin()));
    const std::vector<Posted> times = window.of(WM_BOX_TIME);
    ASSERT_EQ(times.size(), 2u);
    // Each message has its own text: the second does not overwrite the first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(times[0].lParam)), std::string(32, 'T'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(times[1].lParam)), std::string(32, 'U'));
}

TEST_F(ReplyEffectsTest, AcceptedUploadsSendTheirBlocksAndAllowKeepAlivesAgain) {
    const BYTE ir[4] = {10, 20, 30, 40};
    ASSERT_TRUE(channel->SendPutIrData(4, ir, window.hwnd()));
    // Keep-alives are held off from the moment the upload request is sent until its reply has been
    // handled.
    EXPECT_EQ(link.keepAlive, 0);
    answer(sent(), 1);
    dispatch();
    // The IR block goes out only after the accepted reply, as the same four bytes.
    EXPECT_EQ(take(4), Bytes(ir, ir + 4));
    EXPECT_EQ(link.keepAlive, 1);

    FirmwareImage image;
    image.bytes.assign(1437, 0x5A);
    ASSERT_TRUE(channel->SendFirmwareUpdate(window.hwnd(), image));
    answer(sent(), 1);
    link.keepAlive = 1;
    dispatch();
    // Each firmware block starts with 9, 0 and a little-endian 16-bit length. 0x9C, 0x05 is 0x059C
    // = 1436, and the last block carries 1 byte, for 1437 in all.
    EXPECT_EQ(take(4), (Bytes{9, 0, 0x9C, 0x05}));
    EXPECT_EQ(take(1436), Bytes(1436, 0x5A));
    EXPECT_EQ(take(5), (Bytes{9, 0, 1, 0, 0x5A}));
    EXPECT_EQ(link.keepAlive, 1);
    EXPECT_EQ(channel->FirmwareBytesSent(), 1437u);
    EXPECT_EQ(window.count(WM_BOX_FIRMWARE_SENT), 1);
    EXPECT_EQ(window.count(WM_BOX_IR_UPLOAD_OK), 1);
}

// The scan at a fast clock: its entry lives across its replies and its timer is restarted by each.
class ScanTest : public ChannelFixture {
protected:
    // A clock 50 times faster, so the scan's timeout passes within the test's real waits.
    ScanTest() : ChannelFixture(50.0) {}
};

TEST_F(ScanTest, EachKnownReplyGivesTheScanAnotherPeriod) {
    ASSERT_TRUE(kScan(*channel, window.hwnd()));
    const testbox::Frame scan = sent();
    // Part of the scan period passes before the 250 reply. The finish is then measured from the
    // reply's tick, which shows that the reply restarted the timer rather than letting the first
    // period run out.
    platform::PumpFor(6000);
    const DWORD restarted = GetTickCount();
    answer(scan, 250);
    dispatch();
    ASSERT_TRUE(PumpUntilReal([&] { return window.count(WM_BOX_SCAN_FINISHED) == 1; }));
    EXPECT_GE(window.of(WM_BOX_SCAN_FINISHED)[0].tick - restarted, 8000u);
    // When the scan period runs out, the handler posts the finish and sends a stop-scan frame with
    // 0 at offset 12.
    const testbox::Frame stop = sent();
    EXPECT_EQ(testbox::Get32(stop.data() + 8), BOX_CMD_STOP_SCAN);
    EXPECT_EQ(testbox::Get32(stop.data() + 12), 0u);
}

TEST_F(ScanTest, UnknownResultLeavesTheTimerRunningSoTheScanStillEnds) {
    ASSERT_TRUE(kScan(*channel, window.hwnd()));
    answer(sent(), 300);
    dispatch();
    // Code 300 keeps the entry pending and leaves its timer running, which then ends the scan with
    // wParam 0 and removes the entry.
    EXPECT_EQ(channel->PendingCount(), 1u);
    ASSERT_TRUE(PumpUntilReal([&] { return window.count(WM_BOX_SCAN_FINISHED) == 1; }));
    EXPECT_EQ(window.of(WM_BOX_SCAN_FINISHED)[0].wParam, 0u);
    EXPECT_EQ(channel->PendingCount(), 0u);
}

TEST_F(ScanTest, StopScanReplyEndsTheScanByItsOwnSequence) {
    ASSERT_TRUE(kScan(*channel, window.hwnd()));
    answer(sent(), 200);
    dispatch();
    ASSERT_TRUE(channel->SendStopScan(4));
    const testbox::Frame stop = sent();
    // The stop request carries its argument, 4, at offset 12 and is answered under its own
    // sequence. That reply still removes the scan's pending entry.
    EXPECT_EQ(testbox::Get32(stop.data() + 12), 4u);
    answer(stop, 1); // its sequence is not the scan's
    dispatch();
    EXPECT_EQ(channel->PendingCount(), 0u);
    // With the entry gone, its timer never fires, so no finish is posted and no further stop frame
    // is sent.
    platform::PumpFor(20000);
    EXPECT_EQ(window.count(WM_BOX_SCAN_FINISHED), 0); // the timer went with the entry
    EXPECT_EQ(window.count(WM_BOX_SCAN_STARTED), 1);
    EXPECT_TRUE(nothingSent());
}

} // namespace
