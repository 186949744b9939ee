#include "boxlink/ControlChannel.h"
#include "boxlink/ControlCommands.h"
#include "boxlink/WindowPost.h"

#include <mutex>

namespace {

// Held by the timer procedure while it runs, so the channel is not destroyed under it.
std::mutex g_timerMutex;
KQ_TCP_ControlChannel* g_timerChannel = nullptr;

// The login state of a login that had no answer.
constexpr DWORD kLoginTimedOut = 7;

} // namespace

void CALLBACK RequestTimerProc(HWND window, UINT, UINT_PTR timerId, DWORD) {
    std::lock_guard lock(g_timerMutex);
    if (!g_timerChannel) {
        KillTimer(window, timerId); // its channel is gone: nothing can answer it any more
        return;
    }
    g_timerChannel->onRequestTimer(window, static_cast<DWORD>(timerId));
}

void KQ_TCP_ControlChannel::bindRequestTimers(KQ_TCP_ControlChannel* channel) {
    std::lock_guard lock(g_timerMutex);
    g_timerChannel = channel;
}

void KQ_TCP_ControlChannel::unbindRequestTimers(KQ_TCP_ControlChannel* channel) {
    std::lock_guard lock(g_timerMutex);
    if (g_timerChannel == channel)
        g_timerChannel = nullptr;
}

void KQ_TCP_ControlChannel::onRequestTimer(HWND window, DWORD sequence) {
    PendingRequest expired;
    Sent resent = Sent::Whole;
    const auto resend = [&](const BoxControlFrame& frame) { resent = sendFrame(frame); };
    switch (pending_.Expire(sequence, resend, &expired)) {
    case PendingRequestTable::Expiry::Resent:
        // A re-send that had no connection shows at the next expiry; one that lost the link fails the
        // request at once.
        if (resent == Sent::Lost)
            if (const std::optional<PendingRequest> request = claim(sequence))
                failRequest(*request);
        return;
    case PendingRequestTable::Expiry::Missing:
        KillTimer(window, sequence);
        return;
    case PendingRequestTable::Expiry::Expired:
        KillTimer(window, sequence);
        failRequest(expired);
        return;
    }
}

void KQ_TCP_ControlChannel::failRequest(const PendingRequest& request) {
    const ControlCommand* row = FindControlCommand(request.frame.command());
    if (!row)
        return;
    if (row->expired)
        (this->*row->expired)(*row, request.window);
    else if (row->failed)
        PostToWindow(request.window, row->failed, row->failedWParam);
}

void KQ_TCP_ControlChannel::expireLogin(const ControlCommand& row, HWND window) {
    link_.loginState = kLoginTimedOut;
    PostToWindow(window, row.failed, kLoginTimedOut);
    SendLogout(0);
}

void KQ_TCP_ControlChannel::expireScan(const ControlCommand& row, HWND window) {
    PostToWindow(window, row.failed);
    SendStopScan(0);
}

void KQ_TCP_ControlChannel::expireIrUpload(const ControlCommand& row, HWND window) {
    link_.keepAlive = 1;
    PostToWindow(window, row.failed);
}
