/*
 * Implements the stop signal that ends every wait of a rendezvous, the one shared state, its reset
 * and the packed outcome word. Each wait selects on its socket together with the stop's event, so
 * raising the stop cuts short any sleep or socket wait.
 */
#include "boxlink/relay/RendezvousState.h"

#include "platform/win32/Clock.h"

namespace relay {

// The flag is set before the event, so a waiter woken by the event already sees it raised.
void StopSignal::Raise() {
    raised_ = true;
    event_.Set();
}

// The stop's event is waited for beside the socket: it stays readable once raised.
int StopSignal::wait(SOCKET s, bool write, DWORD ms) const {
    if (raised_)
        return 0;
    platform::SocketSet readable;
    platform::SocketSet writable;
    readable.Add(event_.Handle());
    if (s != INVALID_SOCKET)
        (write ? writable : readable).Add(s);
    const int r = platform::Select(&readable, write ? &writable : nullptr, nullptr, ms);
    if (r == SOCKET_ERROR)
        return SOCKET_ERROR;
    // A raised stop wins over a ready socket: the answer is 0 even when the socket was also ready.
    if (raised_ || readable.Contains(event_.Handle()))
        return 0;
    return r > 0 ? 1 : 0;
}

int StopSignal::WaitReadable(SOCKET s, DWORD ms) const {
    return wait(s, false, ms);
}

int StopSignal::WaitWritable(SOCKET s, DWORD ms) const {
    return wait(s, true, ms);
}

bool StopSignal::Sleep(DWORD ms) const {
    // The select result is ignored; only the flag decides the answer.
    wait(INVALID_SOCKET, false, ms);
    return !raised_;
}

RendezvousState& State() {
    static RendezvousState state;
    return state;
}

// The server addresses, the request, the stop and the probe threads are left as they are.
void RendezvousState::Reset() {
    secondStageReply = ServerPacket{};
    secondStageSeen = false;
    usingSecondServer = false;
    askingSecond = false;
    outcome = 0;
    exchangeFailed = false;
    serverRefused = false;
    deviceTimedOut = false;
    giveUp = false;
    peerKnown = false;
    for (ProbeRecord& p : probes) {
        p.connected = false;
        p.socket = 0;
        p.handedOver = false;
    }
    probesTrying = 0;
}

// The loop retries when another thread changed the word between the load and the exchange. For
// example, with outcome 0x0305 (stage 3, kind 5), RecordOutcome(-1, 2) keeps the stage and stores
// 0x0302.
void RendezvousState::RecordOutcome(int stageOutcome, int failureKind) {
    int current = outcome.load();
    int wanted = 0;
    do {
        wanted = ((stageOutcome >= 0 ? stageOutcome : current >> 8) << 8) |
                 (failureKind >= 0 ? failureKind : current & 0xFF);
    } while (!outcome.compare_exchange_weak(current, wanted));
}

} // namespace relay
