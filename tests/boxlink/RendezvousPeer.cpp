// rendezvous-peer SERVER_PORT DEVICE_ID TIME_SCALE: one rendezvous in a process of its own, as one program
// on this PC runs it, for the tests that run several at once. The relay servers are on 127.0.0.1 and
// 127.0.0.2 at SERVER_PORT, there is no router, the port base is drawn as the program draws it, and the
// clock runs TIME_SCALE times as fast. Prints the result code.
#include "boxlink/relay/Rendezvous.h"
#include "platform/net/NetEnvironment.h"
#include "platform/win32/ClockHooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rendezvous-peer SERVER_PORT DEVICE_ID TIME_SCALE\n");
        return 2;
    }
    platform::NetEnvironment env = platform::LoopbackNetEnvironment();
    env.relayServerPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    env.rendezvousPortBase = 0;
    env.connected = false;
    platform::SetNetEnvironment(env);
    platform::SetTimeScale(std::atof(argv[3]));
    const std::string id = argv[2];
    SOCKET control = INVALID_SOCKET;
    SOCKET stream = INVALID_SOCKET;
    const int result = RunServerRendezvous(L"127.0.0.1", L"127.0.0.2", std::wstring(id.begin(), id.end()),
                                           &control, &stream, nullptr);
    if (result == kRendezvousConnected) {
        closesocket(control);
        closesocket(stream);
    }
    std::printf("%d\n", result);
    return 0;
}
