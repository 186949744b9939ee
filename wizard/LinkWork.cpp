/*
 * Runs one link call on a work thread and posts its int answer to the window; Cancel stops the
 * link so the call returns, then joins the thread.
 */
#include "wizard/LinkWork.h"

#include "platform/win32/Messages.h"

bool CLinkWork::Start(HWND window, UINT message, std::function<int(CBoxLink&)> call) {
    if (Busy())
        return false;
    thread_ = std::thread([this, window, message, call = std::move(call)] {
        const int answer = call(link_);
        // A cancelled run posts nothing.
        if (!link_.Cancelled())
            PostMessage(window, message, static_cast<WPARAM>(answer), 0);
    });
    return true;
}

void CLinkWork::Done() {
    if (thread_.joinable())
        thread_.join();
}

void CLinkWork::Cancel() {
    if (!thread_.joinable())
        return;
    link_.Cancel();
    thread_.join();
}
