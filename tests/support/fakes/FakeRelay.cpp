/*
 * Fakes a relay server and the box behind it on loopback. RelayPacket turns the 48-byte datagram
 * into fields and back: 32-bit values are little-endian and strings are NUL-padded. A
 * FakeRelayServer thread receives requests over UDP, records them and sends the replies its script
 * gives. When a reply is marked fromBox, the server calls the box's Start with the request. A
 * FakeRelayBox thread accepts connections on two listeners and, once started, connects to the PC.
 * Tests then read what each connection received under the box's mutex.
 */
#include "tests/support/fakes/FakeRelay.h"

#include "tests/support/fakes/Loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {
namespace {

sockaddr_in loopback(const std::string& address, std::uint16_t port) {
    return loopbackAddress(address, port, "fake relay");
}

// Reads 4 bytes as little-endian: the byte at at+3 is shifted in first and ends up highest, so the
// bytes 01 02 00 00 give 0x0201.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The inverse of u32, lowest byte first: 0x0201 is written as 01 02 00 00.
void putU32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A field that fills all size bytes has no NUL, so it keeps every byte; otherwise it is cut at the
// first NUL.
std::string field(const std::string& b, std::size_t at, std::size_t size) {
    const std::string raw = b.substr(at, size);
    return raw.substr(0, raw.find('\0'));
}

} // namespace

// Bytes 16 to 19 are never read. The field offsets match Encode, so Decode(p.Encode()) gives back
// the same fields for strings without NULs that fit their fields.
RelayPacket RelayPacket::Decode(const std::string& bytes) {
    std::string b = bytes;
    // A short datagram is zero-padded so every fixed offset can be read: missing numbers read as 0
    // and missing strings as empty. A longer one is cut to 48 bytes here, but p.bytes keeps all of
    // it.
    b.resize(48, '\0');
    RelayPacket p;
    p.address = field(b, 0, 16);
    p.accept = u32(b, 20);
    p.portA = u32(b, 24);
    p.portB = u32(b, 28);
    p.deviceId = field(b, 32, 8);
    p.state = u32(b, 40);
    p.bytes = bytes;
    return p;
}

std::string RelayPacket::Encode() const {
    // Starting from zeros keeps shorter strings NUL-terminated and bytes 16 to 19 zero. An address
    // longer than 16 bytes or a deviceId longer than 8 is cut to fit.
    std::string b(48, '\0');
    std::memcpy(b.data(), address.data(), std::min<std::size_t>(address.size(), 16));
    putU32(b, 20, accept);
    putU32(b, 24, portA);
    putU32(b, 28, portB);
    std::memcpy(b.data() + 32, deviceId.data(), std::min<std::size_t>(deviceId.size(), 8));
    putU32(b, 40, state);
    return b;
}

// Binding to port 0 lets the system pick each port. The port is recorded even for a pair that does
// not listen, so the server can still announce it.
FakeRelayBox::FakeRelayBox(Options options) : options_(std::move(options)), address_(options_.address) {
    for (int pair = 0; pair < 2; ++pair) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(address_, 0);
        if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("fake relay box: cannot bind");
        ports_[pair] = boundPort(s);
        // Closing the bound socket leaves nothing listening, so a connect to the recorded port is
        // refused.
        if (!(pair == 0 ? options_.listenA : options_.listenB)) {
            ::close(s); // the port now refuses
            continue;
        }
        if (::listen(s, 8) != 0)
            throw std::runtime_error("fake relay box: cannot listen");
        listeners_[pair] = s;
        // Watching the listener holds the clock while a connection is waiting to be accepted.
        hold_.Watch(s);
    }
    // The thread starts only after listeners_ is final, because run reads it without the lock.
    thread_ = std::thread([this] { run(); });
}

FakeRelayBox::~FakeRelayBox() {
    // The hold ends before the thread stops, as PeerClockHold requires. The thread notices stop_
    // within one 20 ms poll or one connect attempt.
    hold_.End();
    stop_ = true;
    thread_.join();
    // Sockets are closed only after the join, so run can no longer use them.
    for (int l : listeners_)
        if (l >= 0)
            ::close(l);
    for (auto& pair : connections_)
        for (const Connection& c : pair)
            ::close(c.socket);
}

void FakeRelayBox::Start(const RelayPacket& request) {
    std::lock_guard lock(mutex_);
    if (started_)
        return;
    // A request with state 0 sends both pairs to the PC's one listen port. Otherwise the request's
    // ports are cut to 16 bits, so state 1 with portA 40001 targets port 40001 for pair A.
    targets_[0] = request.state != 0 ? static_cast<std::uint16_t>(request.portA) : options_.pcListenPort;
    targets_[1] = request.state != 0 ? static_cast<std::uint16_t>(request.portB) : options_.pcListenPort;
    started_ = true;
}

// Accepts on the listeners; once started, connects each pair to the PC, retrying for a few seconds while
// the PC's listen probes come up.
void FakeRelayBox::run() {
    bool connected[2] = {false, false};
    // A zero time point means no attempt has been made yet; the first loop after Start sets a
    // 5-second window for retries.
    std::chrono::steady_clock::time_point deadline{};
    while (!stop_) {
        std::vector<pollfd> fds;
        for (int pair = 0; pair < 2; ++pair)
            if (listeners_[pair] >= 0)
                fds.push_back({listeners_[pair], POLLIN, 0});
        if (fds.empty()) {
            ::usleep(20000);
        } else if (::poll(fds.data(), fds.size(), 20) > 0) {
            // Holding Working until the accept finishes keeps the clock held from the moment a
            // connection is waiting.
            const PeerClockHold::Working working(hold_);
            for (const pollfd& p : fds) {
                if (!(p.revents & POLLIN))
                    continue;
                // Only listener fds are polled, so any fd other than listener A's is listener B's.
                const int pair = p.fd == listeners_[0] ? 0 : 1;
                const int s = ::accept(p.fd, nullptr, nullptr);
                std::lock_guard lock(mutex_);
                if (s >= 0)
                    connections_[pair].push_back(Connection{s, {}, false});
            }
        }
        if (!options_.connect || !started_)
            continue;
        if (deadline == std::chrono::steady_clock::time_point{})
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int pair = 0; pair < 2; ++pair) {
            // Once a pair has connected it is never connected again, and after the deadline no
            // pair is tried.
            if (connected[pair] || std::chrono::steady_clock::now() > deadline)
                continue;
            std::uint16_t target = 0;
            {
                std::lock_guard lock(mutex_);
                target = targets_[pair];
                // To the one port of a PC without mappings, pair A comes first, as it must for the PC to
                // tell the pairs apart.
                if (pair == 1 && !connected[0] && targets_[0] == targets_[1])
                    continue;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in pc = loopback("127.0.0.1", target);
            // A refused connect closes the socket, and the pair is tried again about 20 ms later
            // on the next loop.
            if (::connect(s, reinterpret_cast<const sockaddr*>(&pc), sizeof pc) == 0) {
                connected[pair] = true;
                std::lock_guard lock(mutex_);
                connections_[pair].push_back(Connection{s, {}, false});
            } else {
                ::close(s);
            }
        }
    }
}

// The callers hold mutex_. Each connection is drained with non-blocking recv. A return of 0 means
// the peer closed; EAGAIN means nothing is waiting and the connection stays open; any other error
// marks it closed. A connection already closed is not read again.
void FakeRelayBox::readWaiting(int pair) {
    for (Connection& c : connections_[pair]) {
        char buffer[256];
        ssize_t got = 0;
        while (!c.closed && (got = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT)) != 0) {
            if (got < 0) {
                c.closed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            c.data.append(buffer, static_cast<std::size_t>(got));
        }
        if (got == 0)
            c.closed = true;
    }
}

// Returns one string per connection, in the order they were added. The data accumulates and is
// never consumed, so repeated calls return everything received so far.
std::vector<std::string> FakeRelayBox::Received(int pair) {
    std::lock_guard lock(mutex_);
    readWaiting(pair);
    std::vector<std::string> data;
    for (const Connection& c : connections_[pair])
        data.push_back(c.data);
    return data;
}

// A pair with no connections counts as closed.
bool FakeRelayBox::Closed(int pair) {
    std::lock_guard lock(mutex_);
    readWaiting(pair);
    for (const Connection& c : connections_[pair])
        if (!c.closed)
            return false;
    return true;
}

// Connections that have closed are still counted.
int FakeRelayBox::Connections(int pair) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_[pair].size());
}

// If the bind fails, socket_ stays -1 and no thread starts, so Bound() is false and the destructor
// has nothing to join.
FakeRelayServer::FakeRelayServer(std::string address, std::uint16_t port, Script script, FakeRelayBox* box)
    : address_(std::move(address)), script_(std::move(script)), box_(box) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = loopback(address_, port);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    port_ = boundPort(socket_);
    hold_.Watch(socket_);
    thread_ = std::thread([this] { run(); });
}

FakeRelayServer::~FakeRelayServer() {
    hold_.End();
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

void FakeRelayServer::run() {
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const PeerClockHold::Working working(hold_);
        char buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed read and any datagram from off loopback are ignored. A datagram longer than the
        // 512-byte buffer is cut by recvfrom.
        if (n <= 0 || !isLoopback(from))
            continue;
        RelayPacket request = RelayPacket::Decode(std::string(buffer, static_cast<std::size_t>(n)));
        request.fromPort = ntohs(from.sin_port);
        std::vector<Reply> replies;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(request);
            // A state-17 datagram is recorded but gets no answer and does not advance the script;
            // continue also releases the lock.
            if (request.state == 17 || script_.empty())
                continue;
            // The index stops at the last entry: with 3 entries, requests 0, 1 and 2 use entries
            // 0, 1 and 2, and every later request uses entry 2.
            replies = script_[std::min(requests_++, script_.size() - 1)];
        }
        for (const Reply& r : replies) {
            RelayPacket reply;
            reply.state = r.state;
            reply.accept = r.accept;
            reply.deviceId = r.deviceId.empty() ? request.deviceId : r.deviceId;
            reply.address = r.address;
            reply.portA = r.portA;
            reply.portB = r.portB;
            // Without a box, fromBox is ignored and the reply's own address and ports are sent.
            // With a box, the request answered here decides where the box connects.
            if (r.fromBox && box_) {
                reply.address = box_->Address();
                reply.portA = box_->Port(0);
                reply.portB = box_->Port(1);
                box_->Start(request);
            }
            const std::string bytes = reply.Encode();
            ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                     length);
        }
    }
}

void FakeRelayServer::SetScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    // Resetting the count makes the next request use the script's first entry.
    requests_ = 0;
}

std::vector<RelayPacket> FakeRelayServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<RelayPacket> FakeRelayServer::Requests() const {
    std::vector<RelayPacket> requests;
    // Received() returns a copy taken under the lock, so its packets can be moved out.
    for (RelayPacket& p : Received())
        if (p.state != 17)
            requests.push_back(std::move(p));
    return requests;
}

FakeRelayServers::FakeRelayServers(FakeRelayServer::Script firstScript, FakeRelayServer::Script secondScript,
                                   FakeRelayBox* box) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        first = std::make_unique<FakeRelayServer>("127.0.0.1", 0, firstScript, box);
        second = std::make_unique<FakeRelayServer>("127.0.0.2", first->Port(), secondScript, box);
        if (first->Bound() && second->Bound())
            return;
    }
    throw std::runtime_error("fake relay: no common port on 127.0.0.1 and 127.0.0.2");
}

} // namespace fakes
