// The rendezvous state thread and the four TCP probes it starts as the server directs.
#include "boxlink/relay/Rendezvous.h"
#include "boxlink/relay/RendezvousState.h"
#include "platform/net/NetEnvironment.h"
#include "platform/net/Resolver.h"

#include <utility>
#include <vector>

namespace relay {
namespace {

constexpr DWORD kStatePollMs = 30;
constexpr int kListenWaits = 6;
constexpr DWORD kListenWaitMs = 4000;
constexpr int kListenBacklog = 20;
constexpr int kSendBuffer = 0x20000;
constexpr DWORD kConnectDelayMs = 500;
constexpr int kConnectAttempts = 7;
constexpr DWORD kConnectWaitMs = 3000;
constexpr DWORD kConnectPauseMs = 10;

// listenA, connectA, listenB, connectB: each probe's partner is the other probe of its pair.
int partnerOf(int probe) {
    return probe ^ 1;
}

void probeFailed(RendezvousState& s) {
    s.RecordOutcome(5, s.usingSecondServer ? -1 : 5);
    s.giveUp = true;
}

// The probe has stopped trying: connected (then its socket is kept until the rendezvous ends), failed, or
// given way to its partner.
void settle(RendezvousState& s, int probe, SOCKET socket, bool connected) {
    ProbeRecord& record = s.probes[probe];
    if (connected) {
        record.socket = socket;
        record.connected.store(true, std::memory_order_release);
    } else if (socket != INVALID_SOCKET) {
        closesocket(socket);
    }
    --s.probesTrying;
}

// Keeps the sockets of the connected probes until the rendezvous ends, then closes those not handed over.
void holdUntilStop(RendezvousState& s, const std::vector<int>& connected) {
    while (s.stop->Sleep(INFINITE)) {
    }
    for (int probe : connected)
        if (!s.probes[probe].handedOver)
            closesocket(s.probes[probe].socket);
}

void finish(RendezvousState& s, int probe, SOCKET socket, bool connected) {
    settle(s, probe, socket, connected);
    if (connected)
        holdUntilStop(s, {probe});
}

bool partnerConnected(const RendezvousState& s, int probe) {
    return s.probes[partnerOf(probe)].connected.load(std::memory_order_acquire);
}

// A listen probe that stops trying without a connection (bind, listen or accept failed, or no connection
// came) fails unless its partner connected or the rendezvous is over.
void listenEnded(RendezvousState& s, int probe) {
    if (!partnerConnected(s, probe) && !s.stop->Raised())
        probeFailed(s);
    settle(s, probe, INVALID_SOCKET, false);
}

// Listens on one port for one listen probe, or for both when they share the port (no router mapping, so
// both pairs come to the one listen port): each connection that comes is the next waiting probe's, pair
// A's first. A probe gives way when its partner has connected.
void listenProbes(RendezvousState& s, std::vector<int> waiting, std::uint16_t port) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    const int sendBuffer = kSendBuffer;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (listener == INVALID_SOCKET || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, kListenBacklog) != 0) {
        if (listener != INVALID_SOCKET)
            closesocket(listener);
        for (int probe : waiting)
            listenEnded(s, probe);
        return;
    }
    std::vector<int> connected;
    for (int emptyWaits = 0; emptyWaits < kListenWaits;) {
        std::erase_if(waiting, [&s](int probe) {
            if (!partnerConnected(s, probe))
                return false;
            settle(s, probe, INVALID_SOCKET, false);
            return true;
        });
        if (waiting.empty() || s.stop->Raised())
            break;
        const int ready = s.stop->WaitReadable(listener, kListenWaitMs);
        if (ready == SOCKET_ERROR)
            break;
        if (ready == 0) {
            ++emptyWaits;
            continue;
        }
        const SOCKET accepted = accept(listener, nullptr, nullptr);
        if (accepted == INVALID_SOCKET)
            break;
        settle(s, waiting.front(), accepted, true);
        connected.push_back(waiting.front());
        waiting.erase(waiting.begin());
    }
    closesocket(listener);
    for (int probe : waiting)
        listenEnded(s, probe);
    if (!connected.empty())
        holdUntilStop(s, connected);
}

// A fresh socket for each attempt: a failed connect leaves a socket that can't be reused everywhere.
void connectProbe(RendezvousState& s, int probe) {
    const ServerPacket& reply = s.secondStageReply;
    sockaddr_in box{};
    box.sin_family = AF_INET;
    box.sin_port = htons(static_cast<std::uint16_t>(probe == kConnectA ? reply.portA : reply.portB));
    const bool addressed = platform::ParseIpv4(reply.AddressText(), box.sin_addr.s_addr);
    if (s.stop->Sleep(kConnectDelayMs) && addressed) {
        for (int attempt = 0; attempt < kConnectAttempts && !partnerConnected(s, probe); ++attempt) {
            const SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
            if (c == INVALID_SOCKET)
                break;
            ULONG mode = 1;
            ioctlsocket(c, FIONBIO, &mode);
            const bool started = connect(c, reinterpret_cast<const sockaddr*>(&box), sizeof box) == 0 ||
                                 WSAGetLastError() == WSAEWOULDBLOCK;
            if (started && s.stop->WaitWritable(c, kConnectWaitMs) == 1) {
                mode = 0;
                ioctlsocket(c, FIONBIO, &mode);
                finish(s, probe, c, true);
                return;
            }
            closesocket(c);
            if (s.stop->Raised() || !s.stop->Sleep(kConnectPauseMs))
                break;
        }
    }
    if (!partnerConnected(s, probe) && !s.stop->Raised())
        probeFailed(s);
    finish(s, probe, INVALID_SOCKET, false);
}

void startConnectProbe(RendezvousState& s, int probe) {
    ++s.probesTrying;
    s.probeThreads.emplace_back(connectProbe, std::ref(s), probe);
}

// Both listen probes: on the two mapped ports, or together on the one listen port without a mapping.
void startListenProbes(RendezvousState& s) {
    const ServerPacket& request = s.request;
    s.probesTrying += 2;
    if (request.state == 0) {
        s.probeThreads.emplace_back(listenProbes, std::ref(s), std::vector<int>{kListenA, kListenB},
                                    platform::GetNetEnvironment().rendezvousListenPort);
        return;
    }
    for (const auto& [probe, port] : {std::pair{kListenA, request.portA}, std::pair{kListenB, request.portB}})
        s.probeThreads.emplace_back(listenProbes, std::ref(s), std::vector<int>{probe},
                                    static_cast<std::uint16_t>(port));
}

} // namespace

void RendezvousStateThread(RendezvousState& s) {
    while (!s.peerKnown.load(std::memory_order_acquire)) {
        if (s.serverRefused || s.exchangeFailed || s.deviceTimedOut || !s.stop->Sleep(kStatePollMs))
            return;
    }
    switch (s.secondStageReply.state) {
    case 0: // no path between the two sides
        s.RecordOutcome(4, s.usingSecondServer ? -1 : 4);
        s.giveUp = true;
        break;
    case 1:
    case 4:
        startConnectProbe(s, kConnectA);
        startConnectProbe(s, kConnectB);
        break;
    case 2:
    case 5:
        startListenProbes(s);
        break;
    case 3:
    case 6:
    case 7:
    case 8:
        startConnectProbe(s, kConnectA);
        startConnectProbe(s, kConnectB);
        startListenProbes(s);
        break;
    default: // no probe; the limit ends the attempt
        break;
    }
}

} // namespace relay
