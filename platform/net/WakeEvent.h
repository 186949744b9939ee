// An event that platform::Select waits for beside sockets: once set it stays readable, so that every wait
// that holds it, in any thread, ends at once. The object owns its descriptor; Handle() is only lent to
// socket sets and never closed by them.
#pragma once

#include "platform/net/Winsock.h"

namespace platform {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Set();                               // from any thread; setting it again changes nothing
    SOCKET Handle() const { return handle_; } // for a SocketSet

private:
    SOCKET handle_;
};

} // namespace platform
