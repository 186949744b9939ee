/*
 * Builds and sends the control requests the box answers. Each Send method fills a frame from
 * newFrame with a value, counted texts or raw bytes, then hands it to sendRequest, which sends
 * only commands whose ControlCommands row has a non-zero time-out, using that row's time-out and
 * send count. Texts pass through fitting first, so a text the legacy code page can't hold, or one
 * too long for its room, refuses the request before any frame is built. Logout, stop-scan and
 * keep-alive go out once through sendFrame with nothing waiting. Firmware and infrared blocks are
 * stored when their request is sent and pushed in pieces only after the box accepts, from the
 * reply handlers.
 */
#include "boxlink/ControlChannel.h"

#include "boxlink/ControlCommands.h"
#include "boxlink/Rc4.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kPayloadEnd = BoxControlFrame::kPayloadEnd;
constexpr std::size_t kLoginUserAt = 16; // length byte; the text follows
constexpr std::size_t kLoginUserRoom = 16;
constexpr std::size_t kLoginPasswordAt = 33;
constexpr std::size_t kLoginPasswordRoom = 46;
constexpr std::size_t kSecondTextAt = 33;
constexpr std::size_t kThirdTextAt = 50;
constexpr std::size_t kShortTextRoom = 16;
// An infrared piece is 1440 raw bytes. A firmware chunk's 1436 bytes plus its 4-byte
// type-and-length header also make 1440.
constexpr std::size_t kIrPiece = 1440;
constexpr std::size_t kFirmwareChunk = 1436;
constexpr WORD kFirmwareChunkType = 9;

// The legacy code page bytes of a text when the code page has all its characters (the box would take
// another as '?', a different text) and they fit in room bytes.
std::optional<std::string> fitting(const std::wstring& text, std::size_t room) {
    if (platform::FindNotInLegacy(text) != std::wstring::npos)
        return std::nullopt;
    std::string bytes = platform::ToLegacy(text);
    // The limit counts the converted bytes, not the wide characters of the text.
    if (bytes.size() > room)
        return std::nullopt;
    return bytes;
}

// Room for a counted text whose length byte is at lengthAt and that may run to the end of the payload.
constexpr std::size_t roomAfter(std::size_t lengthAt) {
    // Counts every byte after the length byte up to kPayloadEnd. For a length byte at 33, the text
    // may fill bytes 34 through kPayloadEnd - 1.
    return kPayloadEnd - lengthAt - 1;
}

void putBytes(BoxControlFrame& frame, std::size_t at, const void* data, std::size_t n) {
    // An empty vector's data() may be null, and memcpy must not get a null pointer even with a
    // count of zero.
    if (n)
        std::memcpy(frame.bytes.data() + at, data, n);
}

void putCounted(BoxControlFrame& frame, std::size_t lengthAt, const std::string& text) {
    frame.bytes[lengthAt] = static_cast<BYTE>(text.size());
    putBytes(frame, lengthAt + 1, text.data(), text.size());
}

} // namespace

bool KQ_TCP_ControlChannel::sendRequest(HWND window, BoxControlFrame& frame) {
    const ControlCommand* row = FindControlCommand(frame.command());
    // A command with no row, or with a row whose timeoutMs is 0, is refused here without sending,
    // so every frame sent this way has a pending request waiting for its reply.
    return row && row->timeoutMs && sendAwaited(window, frame, row->timeoutMs, row->maxSends);
}

bool KQ_TCP_ControlChannel::SendLogin(HWND window, const std::wstring& user, const std::wstring& password,
                                      DWORD source, DWORD frequency, BYTE country, BYTE tvSystem,
                                      BYTE confirmation) {
    const auto name = fitting(user, kLoginUserRoom);
    const auto secret = fitting(password, kLoginPasswordRoom);
    // Either text failing refuses the login before a frame exists.
    if (!name || !secret)
        return false;
    BoxControlFrame frame = newFrame(BOX_CMD_LOGIN);
    // Each field is enciphered from the start of the key stream; zero bytes of the result are sent too.
    for (const auto& [at, text] : {std::pair{kLoginUserAt, *name}, std::pair{kLoginPasswordAt, *secret}}) {
        const std::vector<BYTE> ciphered =
            Rc4Crypt(kLoginKey, reinterpret_cast<const BYTE*>(text.data()), text.size());
        // RC4 keeps the length, so this is the text's byte count. The user fills at most bytes
        // 17..32 and the password at most bytes 34..79, ending just before the country byte at 80.
        frame.bytes[at] = static_cast<BYTE>(ciphered.size());
        putBytes(frame, at + 1, ciphered.data(), ciphered.size());
    }
    frame.bytes[80] = country;
    frame.bytes[81] = tvSystem;
    frame.bytes[112] = confirmation;
    frame.SetU32(BoxControlFrame::kValue2At, source);
    frame.SetU32(BoxControlFrame::kValue3At, frequency);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendLogout(DWORD value) {
    // Waits at most kFrameSendMs from now. replyLogin sends this after the box refuses a login.
    return SendLogout(value, platform::DeadlineAfter(kFrameSendMs));
}

bool KQ_TCP_ControlChannel::SendLogout(DWORD value, platform::Duration deadline) {
    // Logout has no row, so it skips sendRequest and no reply is awaited. Only a send of the whole
    // frame counts as success.
    BoxControlFrame frame = newFrame(BOX_CMD_LOGOUT, value);
    frame.Seal();
    return sendFrame(frame, deadline) == Sent::Whole;
}

bool KQ_TCP_ControlChannel::SendStopScan(DWORD value) {
    // No request waits for this frame. Its reply ends the scan through scanSequence_ rather than
    // through this frame's sequence.
    BoxControlFrame frame = newFrame(BOX_CMD_STOP_SCAN, value);
    frame.Seal();
    return sendFrame(frame) == Sent::Whole;
}

bool KQ_TCP_ControlChannel::SendKeepAlive() {
    // The flag is 0 while an infrared or firmware upload holds keep-alives off. Nothing is sent
    // then.
    if (link_.keepAlive == 0)
        return false;
    BoxControlFrame frame = newFrame(BOX_CMD_KEEP_ALIVE, 48);
    frame.Seal();
    return sendFrame(frame) == Sent::Whole;
}

bool KQ_TCP_ControlChannel::SendSetSource(HWND window, DWORD sourceLetter) {
    BoxControlFrame frame = newFrame(BOX_CMD_SET_SOURCE, sourceLetter);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetChannel(HWND window, DWORD frequency) {
    BoxControlFrame frame = newFrame(BOX_CMD_SET_CHANNEL, frequency);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendStartScan(HWND window, int range, BYTE country, bool air, DWORD low,
                                          DWORD high) {
    // A positive range sends 'F' with the low and high bounds in value2 and value3. Otherwise it
    // sends 'C', with 'A' or 'C' in value2 chosen by air. The country goes at byte 16 either way.
    BoxControlFrame frame = newFrame(BOX_CMD_START_SCAN, range > 0 ? 'F' : 'C');
    frame.bytes[16] = country;
    if (range > 0) {
        frame.SetU32(BoxControlFrame::kValue2At, low);
        frame.SetU32(BoxControlFrame::kValue3At, high);
    } else {
        frame.SetU32(BoxControlFrame::kValue2At, air ? 'A' : 'C');
    }
    // Known before the frame goes out: the stop-scan reply finds the scan by it.
    scanSequence_ = frame.sequence();
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendGetChannelTable(HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_GET_CHANNEL_TABLE, 1);
    // Set before the send, so it is in place however soon the box answers.
    channelTableWindow_ = window;
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetPicture(HWND window, BYTE first, BYTE second, BYTE third, BYTE fourth) {
    BoxControlFrame frame = newFrame(BOX_CMD_SET_PICTURE, 4);
    const BYTE values[] = {first, second, third, fourth};
    // The four values fill bytes 16..19, and the frame's value of 4 counts them.
    putBytes(frame, 16, values, sizeof values);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendAddUser(HWND window, const std::wstring& name, const std::wstring& password) {
    const auto user = fitting(name, kShortTextRoom);
    const auto secret = fitting(password, roomAfter(kSecondTextAt));
    if (!user || !secret)
        return false;
    BoxControlFrame frame = newFrame(BOX_CMD_ADD_USER);
    // The name's length byte is at 16 and its text fills up to byte 32. The password's length byte
    // is at 33 and its text may run to the payload's end.
    putCounted(frame, 16, *user);
    putCounted(frame, kSecondTextAt, *secret);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendGetUsers(HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_GET_USERS);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendChangePassword(HWND window, const std::wstring& first,
                                               const std::wstring& second, const std::wstring& third) {
    const auto a = fitting(first, kShortTextRoom);
    const auto b = fitting(second, kShortTextRoom);
    const auto c = fitting(third, roomAfter(kThirdTextAt));
    if (!a || !b || !c)
        return false;
    BoxControlFrame frame = newFrame(BOX_CMD_CHANGE_PASSWORD);
    // Two 16-byte texts at 17..32 and 34..49, then the third's length byte at 50 with room to the
    // payload's end.
    putCounted(frame, 16, *a);
    putCounted(frame, kSecondTextAt, *b);
    putCounted(frame, kThirdTextAt, *c);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::sendNamed(HWND window, DWORD command, DWORD value, const std::wstring& name) {
    // One counted text at 16 with room to the payload's end. The value carries the key, or 0 for
    // the commands that have none.
    const auto text = fitting(name, roomAfter(16));
    if (!text)
        return false;
    BoxControlFrame frame = newFrame(command, value);
    putCounted(frame, 16, *text);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendDeleteUser(HWND window, const std::wstring& name) {
    return sendNamed(window, BOX_CMD_DELETE_USER, 0, name);
}

bool KQ_TCP_ControlChannel::SendBeginIrLearning(HWND window, const std::wstring& profile) {
    return sendNamed(window, BOX_CMD_BEGIN_IR_LEARNING, 0, profile);
}

bool KQ_TCP_ControlChannel::SendEndIrLearning(HWND window, const std::wstring& profile) {
    return sendNamed(window, BOX_CMD_END_IR_LEARNING, 0, profile);
}

bool KQ_TCP_ControlChannel::SendLearnIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return sendNamed(window, BOX_CMD_LEARN_IR_KEY, key, profile);
}

bool KQ_TCP_ControlChannel::SendIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return sendNamed(window, BOX_CMD_SEND_IR_KEY, key, profile);
}

bool KQ_TCP_ControlChannel::SendGetIrData(HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_GET_IR_DATA);
    irDataWindow_ = window;
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendPutIrData(DWORD length, const BYTE* data, HWND window) {
    if (length > 0 && !data)
        return false;
    {
        std::lock_guard lock(uploadMutex_);
        // Copied, so the caller's buffer may go away. UploadIrData sends this copy once the box
        // accepts, and a later call replaces it.
        irUpload_ = std::make_shared<const std::vector<BYTE>>(data, data + length);
    }
    BoxControlFrame frame = newFrame(BOX_CMD_PUT_IR_DATA, length);
    // Down before the frame goes out: the reply may come, and bring the flag up again, before the send
    // returns.
    const BYTE keepAlive = link_.keepAlive.exchange(0);
    if (sendRequest(window, frame))
        return true;
    // Restores the value the exchange took, so keep-alives resume when the request was never sent.
    link_.keepAlive = keepAlive;
    return false;
}

bool KQ_TCP_ControlChannel::SendSetVideoQuality(int quality, DWORD second, HWND window, DWORD rate,
                                                int sizeChange) {
    // Quality 5 goes out as 1, and any other quality q as q + 2, so 0..4 become 2..6. replyLogin
    // maps a reported 2..6 back to an index of 0..4.
    BoxControlFrame frame =
        newFrame(BOX_CMD_SET_VIDEO_QUALITY, quality == 5 ? 1 : static_cast<DWORD>(quality + 2));
    // A byte 16 of 200 asks for a new size. replyVideoQuality starts a new stream generation when
    // the reply carries 200 there.
    frame.bytes[16] = sizeChange == 1 ? 200 : 0;
    frame.bytes[17] = rate != 0 ? 200 : 0;
    frame.SetU32(BoxControlFrame::kValue2At, rate);
    // A second of 0 is sent as 1.
    frame.SetU32(BoxControlFrame::kValue3At, second != 0 ? second : 1);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendFirmwareUpdate(HWND window, const FirmwareImage& image) {
    // The size must fit the frame's 32-bit value.
    if (image.bytes.size() > 0xFFFFFFFFu)
        return false;
    {
        std::lock_guard lock(uploadMutex_);
        // Kept under uploadMutex_ until replyFirmware calls UploadFirmwareImage after the box
        // accepts.
        firmwareImage_ = std::make_shared<const std::vector<BYTE>>(image.bytes);
    }
    BoxControlFrame frame = newFrame(BOX_CMD_FIRMWARE_UPDATE, static_cast<DWORD>(image.bytes.size()));
    putBytes(frame, 16, image.header.data(), image.header.size());
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetTransportPort(HWND window, DWORD port) {
    BoxControlFrame frame = newFrame(BOX_CMD_SET_TRANSPORT_PORT, port);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetCountry(HWND window, DWORD country) {
    BoxControlFrame frame = newFrame(BOX_CMD_SET_COUNTRY, country);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetBoxTime(const std::wstring& text, HWND window) {
    // Room stops one byte short of kPayloadEnd, leaving that byte for the terminator. The frame's
    // value carries the text's byte count.
    const auto time = fitting(text, kPayloadEnd - 16 - 1); // and its terminator
    if (!time)
        return false;
    BoxControlFrame frame = newFrame(BOX_CMD_SET_BOX_TIME, static_cast<DWORD>(time->size()));
    putBytes(frame, 16, time->data(), time->size());
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendSetTimeZone(const std::wstring& zone, HWND window, DWORD zoneIndex) {
    const auto text = fitting(zone, kPayloadEnd - 16 - 1); // and its terminator
    if (!text)
        return false;
    // Here the value is the zone index, and the text at 16 has no length byte.
    BoxControlFrame frame = newFrame(BOX_CMD_SET_TIME_ZONE, zoneIndex);
    putBytes(frame, 16, text->data(), text->size());
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendGetBoxInfo(HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_GET_BOX_INFO);
    boxInfoWindow_ = window;
    // Recorded before the send, along with the window, so both are set before any reply can
    // arrive.
    boxInfoSequence_ = frame.sequence();
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::sendTask(DWORD command, const BoxTaskRecord& task, HWND window) {
    BoxControlFrame frame = newFrame(command, static_cast<DWORD>(task.size()));
    putBytes(frame, 16, task.data(), task.size()); // byte 95 stays 0
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendAddBoxTask(const BoxTaskRecord& task, HWND window) {
    return sendTask(BOX_CMD_ADD_BOX_TASK, task, window);
}

bool KQ_TCP_ControlChannel::SendUpdateBoxTask(const BoxTaskRecord& task, HWND window) {
    return sendTask(BOX_CMD_UPDATE_BOX_TASK, task, window);
}

bool KQ_TCP_ControlChannel::SendDeleteBoxTask(DWORD index, HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_DELETE_BOX_TASK, index);
    // The index goes out both as the value and in value2.
    frame.SetU32(BoxControlFrame::kValue2At, index);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendGetFileList(HWND window) {
    BoxControlFrame frame = newFrame(BOX_CMD_GET_FILE_LIST);
    fileListWindow_ = window;
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::sendFileRequest(HWND window, DWORD command, const BoxFileItem& item) {
    BoxControlFrame frame = newFrame(command);
    // The item's record is written from byte 16.
    StoreBoxFileRecord(item, frame.bytes.data() + 16);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::SendRequestFile(HWND window, const BoxFileItem& item) {
    fileRequestWindow_ = window;
    return sendFileRequest(window, BOX_CMD_REQUEST_FILE, item);
}

bool KQ_TCP_ControlChannel::SendStartFileTransfer(HWND window, const BoxFileItem& item) {
    return sendFileRequest(window, BOX_CMD_START_FILE_TRANSFER, item);
}

bool KQ_TCP_ControlChannel::SendDeleteBoxFile(HWND window, const BoxFileItem& item) {
    return sendFileRequest(window, BOX_CMD_DELETE_BOX_FILE, item);
}

bool KQ_TCP_ControlChannel::SendAbortFileTransfer(HWND window, DWORD first, DWORD second) {
    BoxControlFrame frame = newFrame(BOX_CMD_ABORT_FILE_TRANSFER);
    frame.SetU32(BoxControlFrame::kValue2At, first);
    frame.SetU32(BoxControlFrame::kValue3At, second);
    return sendRequest(window, frame);
}

bool KQ_TCP_ControlChannel::UploadFirmwareImage() {
    std::shared_ptr<const std::vector<BYTE>> image;
    {
        std::lock_guard lock(uploadMutex_);
        image = firmwareImage_;
    }
    // firmwareSent_ counts the bytes sent so far. With no stored image it stays 0 and the upload
    // counts as done.
    firmwareSent_ = 0;
    if (!image)
        return true;
    BYTE chunk[4 + kFirmwareChunk];
    // A 3000-byte image goes out as chunks of 1436, 1436 and 128 bytes, with firmwareSent_
    // reaching 1436, 2872 and then 3000.
    for (std::size_t at = 0; at < image->size();) {
        const std::size_t n = std::min(image->size() - at, kFirmwareChunk);
        StoreU16(chunk, kFirmwareChunkType);
        StoreU16(chunk + 2, static_cast<WORD>(n));
        std::memcpy(chunk + 4, image->data() + at, n);
        // Each chunk gets its own kUploadPieceMs deadline. The first chunk not sent whole stops
        // the upload with false, and replyFirmware then posts the failure.
        if (sendBefore(chunk, n + 4, platform::DeadlineAfter(kUploadPieceMs)) != Sent::Whole)
            return false;
        at += n;
        firmwareSent_ = static_cast<DWORD>(at);
        Sleep(1);
    }
    return true;
}

bool KQ_TCP_ControlChannel::UploadIrData() {
    std::shared_ptr<const std::vector<BYTE>> block;
    {
        std::lock_guard lock(uploadMutex_);
        block = irUpload_;
    }
    if (!block)
        return true;
    // The block goes out raw with no header: 3000 bytes become pieces of 1440, 1440 and 120. A
    // missing block counts as sent.
    for (std::size_t at = 0; at < block->size();) {
        const std::size_t n = std::min(block->size() - at, kIrPiece);
        if (sendBefore(block->data() + at, n, platform::DeadlineAfter(kUploadPieceMs)) != Sent::Whole)
            return false;
        at += n;
        Sleep(1);
    }
    return true;
}
