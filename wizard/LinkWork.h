// One call of the box link at a time on a thread of its own, so that the wizard's window answers while the
// link searches and waits. The call's answer comes back to the window that started it as a posted message
// (wParam the answer); a window that is gone by then gets nothing.
//
// Start, Done, Busy and Cancel belong to the UI thread. The thread is joined by Done (after its message
// came), by Cancel and by the destructor.
#pragma once

#include "platform/win32/Types.h"
#include "wizard/BoxLink.h"

#include <functional>
#include <thread>

class CLinkWork {
public:
    explicit CLinkWork(CBoxLink& link) : link_(link) {}
    ~CLinkWork() { Cancel(); }
    CLinkWork(const CLinkWork&) = delete;
    CLinkWork& operator=(const CLinkWork&) = delete;

    CBoxLink& Link() { return link_; }
    // Runs call on the work thread; when it returns, posts message to window. False while a call runs.
    bool Start(HWND window, UINT message, std::function<int(CBoxLink&)> call);
    // The window took the answer: the thread has ended or is about to.
    void Done();
    // A call was started and its answer not yet taken.
    bool Busy() const { return thread_.joinable(); }
    // Ends the running call (the link's waits end and a login gives up its temporary address) and waits
    // for its thread; its answer is not posted. The link stays cancelled: this ends the wizard.
    void Cancel();

private:
    CBoxLink& link_;
    std::thread thread_;
};
