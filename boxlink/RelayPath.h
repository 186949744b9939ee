// What the connection manager asks of the relay-server path when a login by device ID finds no box on the
// LAN. The path is owned by KQ_TCP_BoxClient once installed; without one, such a login fails with 1005.
#pragma once

#include "boxlink/RelayReport.h"
#include "platform/net/Winsock.h"

#include <string>

// The login's failure when no relay server is set up: no box with the ID answered on the LAN, and there
// is nobody else to ask.
constexpr int kRelayNoServer = 10;

class RelayPath {
public:
    virtual ~RelayPath() = default;
    // 1000 with both sockets connected and handed to the caller, or a failure code 1001 to 1013 with the box
    // address of the last accepted server reply (empty when none came), what the code alone does not tell
    // (report) and no socket; kRelayNoServer at once when neither server is set up.
    virtual int RunServerRendezvous(const std::wstring& server1, const std::wstring& server2,
                                    const std::wstring& deviceId, SOCKET& control, SOCKET& stream,
                                    std::string& boxAddress, RelayReport& report) = 0;
    virtual void ResetRendezvousState() = 0;
    // Has the router's two port mappings of the rendezvous deleted; returns at once (the router may take
    // long or never answer, and the UI thread calls it at logout).
    virtual void UnmapRendezvousPorts() = 0;
};
