#include "boxlink/BoxMessages.h"
#include "boxlink/ControlChannel.h"
#include "boxlink/ControlCommands.h"
#include "boxlink/WindowPost.h"
#include "media/PlayerControl.h"
#include "platform/win32/Clock.h"

#include <cstring>

namespace {

constexpr DWORD kMaxChannelNumber = 128;
// After an infrared upload the keep-alives stay held off this much longer while the box takes the table in.
constexpr DWORD kIrStorePauseMs = 500;
// The login state of a login the box refused.
constexpr DWORD kLoginRefused = 6;
// The payload byte 16 of a video quality reply that starts a stream of a new size.
constexpr BYTE kNewSize = 200;

// A text field of a reply, up to its first NUL.
std::string textAt(const BoxControlFrame& reply, std::size_t at, std::size_t length) {
    const char* p = reinterpret_cast<const char*>(reply.bytes.data() + at);
    return std::string(p, ::strnlen(p, length));
}

// 2000: 50 Hz rows, 3000: 60 Hz rows; anything else leaves the standard as it was.
void applyStandard(std::atomic<int>& standard, DWORD reported) {
    if (reported == 2000)
        standard = 0;
    else if (reported == 3000)
        standard = 1;
}

WPARAM successWParam(const ControlCommand& row, const BoxControlFrame& reply) {
    switch (row.succeededFrom) {
    case ReplyWParam::Fixed:
        return row.succeededWParam;
    case ReplyWParam::Value:
        return reply.value();
    case ReplyWParam::Value2:
        return reply.value2();
    case ReplyWParam::Byte175:
        return reply.bytes[175];
    }
    return 0;
}

} // namespace

std::optional<PendingRequest> KQ_TCP_ControlChannel::claim(DWORD sequence) {
    std::optional<PendingRequest> request = pending_.Claim(sequence);
    if (request)
        KillTimer(request->window, sequence); // outside the table's lock: it may wait for a running expiry
    return request;
}

void KQ_TCP_ControlChannel::HandleReply(const BoxControlFrame& reply) {
    const ControlCommand* row = FindControlCommand(reply.command());
    if (row && row->ownReply) {
        (this->*row->ownReply)(*row, reply);
        return;
    }
    // A reply that may change the stream and the stream parser's following of the box take turns, so the
    // box's one change of stream is taken once.
    std::unique_lock streamChange(streamChangeMutex_, std::defer_lock);
    if (row && row->changesStream)
        streamChange.lock();
    // A reply is matched by its sequence alone; a command without a row is answered with nothing more.
    const std::optional<PendingRequest> request = claim(reply.sequence());
    if (!request || !row)
        return;
    if (row->reply)
        (this->*row->reply)(*row, reply, request->window);
    else
        reportResult(*row, reply, request->window);
}

void KQ_TCP_ControlChannel::reportResult(const ControlCommand& row, const BoxControlFrame& reply,
                                         HWND window) {
    const DWORD value = reply.value();
    bool succeeded = false;
    switch (row.outcome) {
    case ReplyOutcome::OneSucceeds:
        succeeded = value == 1;
        break;
    case ReplyOutcome::ZeroFails:
        succeeded = value != 0;
        break;
    case ReplyOutcome::OneOrZero:
        if (value > 1)
            return;
        succeeded = value == 1;
        break;
    case ReplyOutcome::Unreported:
        return;
    }
    if (const UINT message = succeeded ? row.succeeded : row.failed) {
        if (row.reportPauseMs)
            Sleep(row.reportPauseMs);
        PostToWindow(window, message, succeeded ? successWParam(row, reply) : row.failedWParam);
    }
    if (succeeded && row.flushOnSuccess)
        flush(true);
}

void KQ_TCP_ControlChannel::replyLogin(const ControlCommand& row, const BoxControlFrame& reply, HWND window) {
    const DWORD value = reply.value();
    if (value == 400) {
        PostToWindow(window, WM_BOX_LOGIN_CONFIRM);
        return;
    }
    if (value != 1 && value != 200) {
        Sleep(1);
        link_.loginState = kLoginRefused;
        PostToWindow(window, row.failed, kLoginRefused);
        SendLogout(0);
        return;
    }
    link_.loginResult = value == 1 ? 1 : 0;
    applyStandard(link_.videoStandard, reply.value2());
    DWORD quality = reply.value3();
    if (quality < 2 || quality > 6)
        quality = link_.mode == BOX_MODE_RELAY ? 3 : 6;
    link_.qualityIndex = static_cast<int>(quality) - 2;
    link_.currentSizeClass = static_cast<int>(quality) - 2;
    {
        std::lock_guard lock(valuesMutex_);
        loginReply_.record = textAt(reply, 16, 16);
        loginReply_.hardwareAddress = textAt(reply, 49, 12);
        loginReply_.value80 = reply.U32(80);
        loginReply_.addressText = textAt(reply, 112, 15);
        loginReply_.networkMode = reply.bytes[144];
    }
    auto record = std::make_shared<std::array<char, 17>>();
    std::memcpy(record->data(), reply.bytes.data() + 16, 16);
    const WPARAM data = reinterpret_cast<WPARAM>(record->data());
    PostToWindow(window, row.succeeded, data, reply.bytes[48], std::move(record));
}

void KQ_TCP_ControlChannel::replyStreamChange(const ControlCommand& row, const BoxControlFrame& reply,
                                              HWND window) {
    if (reply.value() != 1) {
        PostToWindow(window, row.failed);
        return;
    }
    if (reply.value2() != 1) {
        PostToWindow(window, row.succeeded);
        flush(false);
        return;
    }
    // The box restarted its stream: new record types, live view restarted on them, then the parser may go on.
    applyStandard(link_.videoStandard, reply.value3());
    link_.StartNewGeneration();
    restartLive();
    PostToWindow(window, row.succeeded, 1);
    ++link_.restartedGeneration;
}

void KQ_TCP_ControlChannel::replyVideoQuality(const ControlCommand& row, const BoxControlFrame& reply,
                                              HWND window) {
    // With a new size the stream changes; the window that handles the message restarts live view.
    if (reply.value() == 1 && reply.bytes[16] == kNewSize) {
        link_.StartNewGeneration();
        PostToWindow(window, row.succeeded, kNewSize);
        return;
    }
    reportResult(row, reply, window);
}

void KQ_TCP_ControlChannel::replyScan(const ControlCommand& row, const BoxControlFrame& reply) {
    const DWORD sequence = reply.sequence();
    const DWORD value = reply.value();
    if (value == 201 || value == 202) {
        if (const std::optional<PendingRequest> scan = claim(sequence))
            PostToWindow(scan->window, WM_BOX_SCAN_FINISHED);
        return;
    }
    if (value == 200)
        Sleep(kReportPauseMs);
    // The scan stays pending across its replies; each known one gives it another full period.
    const bool known = value == 200 || value == 250 || value <= kMaxChannelNumber;
    HWND window = nullptr;
    const bool pending = pending_.Touch(sequence, [&](PendingRequest& scan) {
        window = scan.window;
        if (known)
            SetTimer(scan.window, sequence, row.timeoutMs, RequestTimerProc);
    });
    if (!pending)
        return;
    if (value == 200)
        PostToWindow(window, WM_BOX_SCAN_STARTED);
    else if (value <= kMaxChannelNumber)
        PostToWindow(window, WM_BOX_SCAN_CHANNEL_FOUND, reply.value2(), static_cast<LPARAM>(value));
}

void KQ_TCP_ControlChannel::replyStopScan(const ControlCommand&, const BoxControlFrame&) {
    // Ends the scan that is running, found by its own sequence.
    DWORD scan = scanSequence_;
    if (claim(scan))
        scanSequence_.compare_exchange_strong(scan, 0);
}

void KQ_TCP_ControlChannel::replyUsers(const ControlCommand& row, const BoxControlFrame& reply, HWND window) {
    if (reply.value() == 1) {
        std::lock_guard lock(valuesMutex_);
        std::memcpy(userBlock_.data(), reply.bytes.data() + BoxControlFrame::kPayloadAt, userBlock_.size());
    }
    reportResult(row, reply, window);
}

void KQ_TCP_ControlChannel::replyIrDataLength(const ControlCommand& row, const BoxControlFrame& reply,
                                              HWND window) {
    if (reply.value() == 0)
        PostToWindow(window, row.failed);
    else
        irLength_ = reply.value(); // the block follows as its own message
}

void KQ_TCP_ControlChannel::replyIrUpload(const ControlCommand& row, const BoxControlFrame& reply) {
    if (const std::optional<PendingRequest> request = claim(reply.sequence())) {
        if (reply.value() == 1) {
            link_.keepAlive = 0;
            const bool sent = UploadIrData();
            Sleep(kIrStorePauseMs);
            PostToWindow(request->window, sent ? row.succeeded : row.failed);
        } else if (reply.value() == 0) {
            PostToWindow(request->window, row.failed);
        }
    }
    link_.keepAlive = 1; // every answer, even to a request no longer pending, ends the hold on keep-alives
}

void KQ_TCP_ControlChannel::replyFirmware(const ControlCommand& row, const BoxControlFrame& reply,
                                          HWND window) {
    if (reply.value() == 1) {
        link_.keepAlive = 0;
        PostToWindow(window, UploadFirmwareImage() ? row.succeeded : row.failed);
        Sleep(kReportPauseMs);
    } else {
        PostToWindow(window, row.failed);
    }
    link_.keepAlive = 1;
}

void KQ_TCP_ControlChannel::replyBoxTime(const ControlCommand& row, const BoxControlFrame& reply,
                                         HWND window) {
    if (reply.value() != 1) {
        PostToWindow(window, row.failed, row.failedWParam);
        return;
    }
    auto text = std::make_shared<std::array<char, 33>>();
    std::memcpy(text->data(), reply.bytes.data() + 48, 32);
    const LPARAM data = reinterpret_cast<LPARAM>(text->data());
    PostToWindow(window, row.succeeded, row.succeededWParam, data, std::move(text));
}

void KQ_TCP_ControlChannel::replyDeleteTask(const ControlCommand& row, const BoxControlFrame& reply,
                                            HWND window) {
    if (reply.value() == 1 && reply.value2() == 200)
        PostToWindow(window, WM_BOX_ALL_TASKS_DELETED);
    else
        reportResult(row, reply, window);
}

void KQ_TCP_ControlChannel::replyFileListLength(const ControlCommand& row, const BoxControlFrame& reply,
                                                HWND window) {
    // A list longer than the box may send is refused before a byte of it is read.
    const DWORD value = reply.value();
    if (value == 0 || value > kBoxFileListMax) {
        fileListLength_ = 0;
        PostToWindow(window, row.failed);
    } else {
        fileListLength_ = value;
    }
}

bool KQ_TCP_ControlChannel::changesStream(DWORD command) {
    const ControlCommand* row = FindControlCommand(command);
    return row && row->changesStream;
}

bool KQ_TCP_ControlChannel::FollowBoxStream() {
    std::lock_guard lock(streamChangeMutex_);
    if (pending_.Any([](const PendingRequest& r) { return changesStream(r.frame.command()); }))
        return false;
    link_.StartNewGeneration();
    restartLive();
    ++link_.restartedGeneration;
    return true;
}

void KQ_TCP_ControlChannel::restartLive() {
    PlayerControl* player = link_.player;
    if (!player)
        return;
    player->SetSizeClass(link_.currentSizeClass);
    player->SetVideoStandard(link_.videoStandard);
    player->RestartLive();
}

void KQ_TCP_ControlChannel::flush(bool videoFirst) {
    PlayerControl* player = link_.player;
    if (!player)
        return;
    if (videoFirst) {
        player->FlushVideo();
        player->FlushAudio();
    } else {
        player->FlushAudio();
        player->FlushVideo();
    }
}
