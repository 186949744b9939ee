/*
 * Plays the control side of the box on loopback. One thread selects on a wake pipe, the LAN search
 * socket, the control listeners and every open control connection, and then writes whatever
 * scheduled answers are due. A control connection's bytes are cut into 188-byte frames, or into
 * firmware chunks or raw IR bytes after an accepted upload command. Each frame is logged and
 * checked, then answered from the per-command script, from defaultReply or from BoxRecordsSide.
 * The answer is queued in pending_ with its delivery cuts, gaps and delay. A callback on the last
 * piece of an answer runs only after that piece is written, so a stream restart or a download
 * starts after the answer is out. Test calls change state under mutex_ and wake the thread, while
 * the stream sides ask for their scripts from their own threads.
 */
#include "tests/support/testbox/TestBox.h"

#include "platform/net/Winsock.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testbox {

namespace {

constexpr std::size_t kFrameSize = 188;

SOCKET bound(int type, std::uint16_t& port) {
    return BindLoopback(type, "127.0.0.1", port);
}

// A port on 127.0.0.1 that refuses connections.
std::uint16_t refusingPort() {
    // The port is bound and closed without listen, so this box accepts nothing there; the port
    // stands for a side that is turned off.
    std::uint16_t port = 0;
    closesocket(bound(SOCK_STREAM, port));
    return port;
}

Reply defaultReply(std::uint32_t command) {
    Reply r;
    // Logout and keep-alive get no answer unless scripted; a login answer carries 2000 and 4 in
    // value2 and value3.
    if (command == kLogout || command == kKeepAlive)
        r.answer = false;
    if (command == kLogin) {
        r.value2 = 2000;
        r.value3 = 4;
    }
    return r;
}

} // namespace

// One control connection. in holds bytes until a whole frame or chunk has come, and remaining
// counts the bytes the current upload still expects. seen keeps the first frame of each sequence
// so a repeat can be compared byte for byte. reading goes false through a reply's stopReading or
// SetControlReading, and the loop then stops selecting on the socket.
struct TestBox::Connection {
    SOCKET socket = INVALID_SOCKET;
    int id = 0;
    bool closed = false;
    bool closing = false;
    std::atomic<bool> reading{true}; // also set by the test's thread
    Bytes in;
    enum class Mode { Frames, Firmware, Ir } mode = Mode::Frames;
    std::size_t remaining = 0;
    std::size_t upload = 0; // the length of the upload under way
    std::map<std::uint32_t, Frame> seen;
    std::uint32_t highest = 0;
};

// A write waiting for its time; order breaks ties between equal dues so writes keep the order they
// were scheduled in.
struct TestBox::Pending {
    platform::Duration due;
    std::uint64_t order;
    std::shared_ptr<Connection> connection;
    Bytes bytes;
    std::function<void()> after{};
};

TestBox::TestBox(Options options) : options_(std::move(options)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    try {
        // The search port is the one the options ask for; answers leave from a second UDP socket
        // on a port the system picks.
        lanSearchPort_ = options_.lanSearchPort;
        udp_ = bound(SOCK_DGRAM, lanSearchPort_);
        std::uint16_t anyPort = 0;
        udpAnswer_ = bound(SOCK_DGRAM, anyPort);
        const auto listener = [this](bool on, std::uint16_t wanted, std::uint16_t& port) {
            port = on ? wanted : refusingPort();
            if (!on)
                return;
            const SOCKET s = bound(SOCK_STREAM, port);
            if (options_.controlReceiveBuffer > 0) // before listen: the connections take it over
                setsockopt(s, SOL_SOCKET, SO_RCVBUF, &options_.controlReceiveBuffer,
                           sizeof options_.controlReceiveBuffer);
            listen(s, 8);
            listeners_.push_back(s);
        };
        // A side that is turned off still gets a port, one that no listener of this box takes.
        listener(options_.lanControl, options_.lanControlPort, lanControlPort_);
        listener(options_.directControl, options_.directControlPort, directControlPort_);
        const auto stream = [](bool on, std::uint16_t wanted, std::uint16_t& port) {
            if (!on) {
                port = refusingPort();
                return std::unique_ptr<StreamSide>();
            }
            auto side = std::make_unique<StreamSide>(wanted);
            port = side->Port();
            return side;
        };
        lanStream_ = stream(options_.lanStream, options_.lanStreamPort, lanStreamPort_);
        directStream_ = stream(options_.directStream, options_.directStreamPort, directStreamPort_);
    } catch (...) {
        lanStream_.reset();
        if (udp_ != INVALID_SOCKET)
            closesocket(udp_);
        if (udpAnswer_ != INVALID_SOCKET)
            closesocket(udpAnswer_);
        for (SOCKET s : listeners_)
            closesocket(s);
        WSACleanup();
        throw;
    }
    // The callbacks capture this; the destructor therefore resets the stream sides before anything
    // they could touch goes away.
    for (StreamSide* side : {lanStream_.get(), directStream_.get()})
        if (side)
            side->OnConnect([this, side] { return nextStreamScript(side); });
    thread_ = std::thread(&TestBox::run, this);
}

TestBox::~TestBox() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock and then the pipe is written, so a select already under way
        // returns and the loop sees the flag.
        stop_ = true;
    }
    wake_.Wake();
    thread_.join();
    // Before the rest goes: their threads ask this box for scripts.
    lanStream_.reset();
    directStream_.reset();
    closesocket(udp_);
    closesocket(udpAnswer_);
    for (SOCKET s : listeners_)
        closesocket(s);
    for (auto& c : controls_)
        if (!c->closed)
            closesocket(c->socket);
}

platform::NetEnvironment TestBox::Environment() const {
    platform::NetEnvironment env = platform::LoopbackNetEnvironment();
    env.lanSearchPort = lanSearchPort_;
    // Only the box's ports are replaced; the rest comes from the loopback environment.
    env.lanSearchLocalPort = 0;
    env.lanControlPort = lanControlPort_;
    env.lanStreamPort = lanStreamPort_;
    env.directControlPort = directControlPort_;
    env.directStreamPort = directStreamPort_;
    return env;
}

void TestBox::SetLanAnswer(LanAnswer answer) {
    std::lock_guard lock(mutex_);
    lanAnswer_ = answer;
}

void TestBox::Script(std::uint32_t command, Reply reply) {
    Script(command, std::vector<Reply>{std::move(reply)});
}

void TestBox::Script(std::uint32_t command, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    // onFrame pops every reply but the last, so {A, B} answers A, then B for this and every later
    // frame of the command.
    script_[command] = std::deque<Reply>(replies.begin(), replies.end());
}

void TestBox::Send(Bytes bytes, Delivery delivery) {
    {
        std::lock_guard lock(mutex_);
        // Goes to the latest control connection with no extra delay; without a connection the
        // bytes are dropped.
        if (controls_.empty())
            return;
        schedule(controls_.back(), {std::move(bytes)}, delivery, 0);
    }
    wake_.Wake();
}

void TestBox::SetControlReading(bool reading) {
    {
        std::lock_guard lock(mutex_);
        if (!controls_.empty())
            controls_.back()->reading = reading;
    }
    wake_.Wake();
}

void TestBox::CloseControl() {
    {
        std::lock_guard lock(mutex_);
        if (!controls_.empty())
            controls_.back()->closing = true; // the box's thread closes it: it may be waiting on it
    }
    wake_.Wake();
}

void TestBox::ScriptStream(std::vector<StreamScript> scripts) {
    std::lock_guard lock(mutex_);
    // nextStreamScript hands these out one per connection in order and keeps the last for every
    // later connection.
    streamScripts_.assign(scripts.begin(), scripts.end());
}

void TestBox::RestartStream() {
    for (StreamSide* side : {lanStream_.get(), directStream_.get()})
        if (side)
            side->NewGeneration();
}

void TestBox::SwitchLiveStream(std::shared_ptr<const LiveRecords> records, std::uint32_t gapMs) {
    for (StreamSide* side : {lanStream_.get(), directStream_.get()})
        if (side)
            side->SwitchLive(records, gapMs);
}

void TestBox::SendStream(StreamBytes bytes, Writes writes) {
    StreamSide* side;
    {
        std::lock_guard lock(mutex_);
        // The side whose connection came last; before any stream connection there is none, and
        // nothing is sent.
        side = latestStream_;
    }
    if (side)
        side->Send(std::move(bytes), std::move(writes));
}

bool TestBox::WaitStreamSent(DWORD timeoutMs) {
    StreamSide* side;
    {
        std::lock_guard lock(mutex_);
        side = latestStream_;
    }
    return side && side->WaitSent(timeoutMs);
}

void TestBox::ServeDownload(std::string nameField, StreamBytes content) {
    std::lock_guard lock(mutex_);
    downloads_.emplace_back(std::move(nameField), std::move(content));
}

// Runs on a stream side's thread at each accept. Without scripts the connection gets an empty
// script and stays silent.
StreamScript TestBox::nextStreamScript(StreamSide* side) {
    std::lock_guard lock(mutex_);
    latestStream_ = side;
    if (streamScripts_.empty())
        return {};
    StreamScript script = streamScripts_.front();
    if (streamScripts_.size() > 1)
        streamScripts_.pop_front();
    return script;
}

void TestBox::run() {
    for (;;) {
        platform::SocketSet read;
        std::vector<std::shared_ptr<Connection>> controls;
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            // Sockets flagged by CloseControl are closed here, before the select set is built, so
            // a closed socket is never selected.
            for (auto& c : controls_)
                if (c->closing && !c->closed) {
                    closesocket(c->socket);
                    c->closed = true;
                }
            // A copy of the list, so select and the reads run without the lock while tests add and
            // flag connections.
            controls = controls_;
        }
        read.Add(wake_.ReadEnd());
        read.Add(udp_);
        for (SOCKET s : listeners_)
            read.Add(s);
        for (auto& c : controls)
            if (!c->closed && c->reading)
                read.Add(c->socket);
        // The timeout ends the wait when the earliest scheduled write is due; flushDue runs on
        // every pass.
        if (platform::Select(&read, nullptr, nullptr, untilNextWrite()) > 0) {
            if (read.Contains(wake_.ReadEnd()))
                wake_.Drain();
            if (read.Contains(udp_))
                answerProbe();
            for (SOCKET s : listeners_)
                if (read.Contains(s))
                    acceptOn(s);
            for (auto& c : controls)
                if (!c->closed && c->reading && read.Contains(c->socket))
                    readControl(c);
        }
        flushDue();
    }
}

void TestBox::acceptOn(SOCKET listener) {
    const SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return;
    std::lock_guard lock(mutex_);
    auto c = std::make_shared<Connection>();
    c->socket = s;
    // IDs count from 1 across both control listeners, in the order connections are accepted.
    c->id = ++controlCount_;
    controls_.push_back(std::move(c));
}

void TestBox::answerProbe() {
    char probe[512];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = recvfrom(udp_, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0)
        return;
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        // Every probe is kept, even one that gets no answer.
        probes_.emplace_back(probe, probe + got);
        switch (lanAnswer_) {
        case LanAnswer::Echo:
            answer = options_.deviceId + std::string("\x01\x02", 2);
            break;
        case LanAnswer::Other:
            answer = "ZZZ999" + std::string("\x01\x02", 2);
            break;
        case LanAnswer::Short:
            // The device ID minus its last character.
            answer = options_.deviceId.substr(0, options_.deviceId.size() - 1);
            break;
        case LanAnswer::Silent:
            return;
        }
    }
    // The answer leaves from udpAnswer_, not from the port that was probed.
    sendto(udpAnswer_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
}

void TestBox::readControl(const std::shared_ptr<Connection>& c) {
    std::uint8_t buffer[65536];
    const int n = platform::Recv(c->socket, buffer, sizeof buffer);
    std::lock_guard lock(mutex_);
    // A zero or failed read closes the connection.
    if (n <= 0) {
        closesocket(c->socket);
        c->closed = true;
        return;
    }
    c->in.insert(c->in.end(), buffer, buffer + n);
    // Parses all buffered bytes. A frame can switch the mode, so the bytes after it in the same
    // read are then taken as an upload.
    for (;;) {
        if (c->mode == Connection::Mode::Frames) {
            if (c->in.size() < kFrameSize)
                return;
            Frame frame;
            std::copy_n(c->in.begin(), kFrameSize, frame.begin());
            c->in.erase(c->in.begin(), c->in.begin() + kFrameSize);
            onFrame(c, frame);
        } else if (c->mode == Connection::Mode::Firmware) {
            if (c->in.size() < 4)
                return;
            // A chunk header is two little-endian 16-bit values, type then length; the bytes 09 00
            // 10 00 mean type 9 and length 16. The code waits until the whole chunk has come.
            const std::uint16_t type = static_cast<std::uint16_t>(c->in[0] | c->in[1] << 8);
            const std::uint16_t length = static_cast<std::uint16_t>(c->in[2] | c->in[3] << 8);
            if (c->in.size() < 4u + length)
                return;
            // A bad chunk is counted but still stored and still counts toward the upload.
            if (type != 9 || length == 0 || length > 1436)
                ++badChunks_;
            chunkLengths_.push_back(length);
            firmware_.insert(firmware_.end(), c->in.begin() + 4, c->in.begin() + 4 + length);
            c->in.erase(c->in.begin(), c->in.begin() + 4 + length);
            // Clamped at zero, so a 1436-byte chunk with 100 bytes remaining ends the upload.
            c->remaining -= std::min<std::size_t>(c->remaining, length);
            if (c->remaining == 0)
                c->mode = Connection::Mode::Frames;
        } else {
            // An IR upload is raw bytes, with no chunk headers, up to the length the request gave.
            const std::size_t k = std::min(c->in.size(), c->remaining);
            if (k == 0)
                return;
            ir_.insert(ir_.end(), c->in.begin(), c->in.begin() + static_cast<long>(k));
            c->in.erase(c->in.begin(), c->in.begin() + static_cast<long>(k));
            c->remaining -= k;
            if (c->remaining == 0) {
                c->mode = Connection::Mode::Frames;
                // ir_ keeps every upload, so only the last upload bytes of it, this upload, become
                // the IR data of the records.
                records_.IrData().assign(ir_.end() - static_cast<long>(c->upload), ir_.end());
            }
        }
    }
}

void TestBox::onFrame(const std::shared_ptr<Connection>& c, const Frame& frame) {
    ReceivedFrame r;
    r.bytes = frame;
    r.sequence = Get32(frame.data() + 4);
    r.command = Get32(frame.data() + 8);
    r.value = Get32(frame.data() + 12);
    r.value2 = Get32(frame.data() + 176);
    r.value3 = Get32(frame.data() + 180);
    r.tick = GetTickCount();
    r.typeOk = Get32(frame.data()) == 12;
    r.checksumOk = Get32(frame.data() + 184) == Checksum(frame.data());
    r.connection = c->id;
    // A repeated sequence must match its first frame byte for byte. A new sequence must be above
    // the highest one seen, and the first frame always passes: 5, 6, 6 (the same frame) pass and a
    // later 4 fails.
    if (auto it = c->seen.find(r.sequence); it != c->seen.end()) {
        r.sequenceOk = it->second == frame;
    } else {
        r.sequenceOk = c->seen.empty() || r.sequence > c->highest;
        c->seen.emplace(r.sequence, frame);
        c->highest = std::max(c->highest, r.sequence);
    }
    frames_.push_back(r);

    Reply reply = defaultReply(r.command);
    // A scripted reply is used as it is; only an unscripted command is filled in by the records.
    if (auto it = script_.find(r.command); it != script_.end() && !it->second.empty()) {
        reply = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
    } else {
        records_.Answer(frame, reply);
    }
    // Applied even when no answer is sent.
    if (reply.stopReading)
        c->reading = false;
    if (!reply.answer)
        return;
    // An accepted upload command takes its length from the request's value: a firmware update with
    // value 3000 makes the next 3000 bytes chunks. The mode switches at once, before the answer is
    // written.
    if (reply.value == 1 && r.value > 0 && (r.command == kFirmwareUpdate || r.command == kPutIrData)) {
        c->mode = r.command == kFirmwareUpdate ? Connection::Mode::Firmware : Connection::Mode::Ir;
        c->remaining = c->upload = r.value;
    }
    // The pieces go out in this order: garbage, the answer copies, then, and the follow bytes;
    // each is a separate write unless the delivery says otherwise.
    std::vector<Bytes> pieces;
    if (!reply.garbage.empty())
        pieces.push_back(reply.garbage);
    Frame answer = MakeFrame(r.sequence, r.command, reply.value, reply.value2, reply.value3);
    for (const auto& [at, bytes] : reply.bytes)
        std::copy(bytes.begin(), bytes.end(), answer.begin() + static_cast<long>(at));
    if (reply.shape)
        reply.shape(frame, answer);
    // Comes after the byte edits and the shape callback, so the frame is sealed with its final
    // bytes.
    Reseal(answer);
    for (int i = 0; i < reply.copies; ++i)
        pieces.emplace_back(answer.begin(), answer.end());
    pieces.insert(pieces.end(), reply.then.begin(), reply.then.end());
    if (reply.follow)
        for (Bytes& more : reply.follow(frame))
            pieces.push_back(std::move(more));
    std::function<void()> after = afterAnswer(r.command, answer);
    // The box's own step runs before the test's.
    if (reply.afterwards)
        after = [box = std::move(after), test = reply.afterwards] {
            if (box)
                box();
            test();
        };
    schedule(c, std::move(pieces), reply.delivery, reply.delayMs, std::move(after));
}

// What the box does on its stream side once an answer is out (called under mutex_).
std::function<void()> TestBox::afterAnswer(std::uint32_t command, const Frame& answer) {
    // Acts only when the answer's value is 1. The callback runs on the box's thread after the last
    // piece is written and outside mutex_, which SendStream needs since it takes that lock.
    if (Get32(answer.data() + 12) != 1)
        return {};
    const bool restarted =
        ((command == kSetSource || command == kSetCountry) && Get32(answer.data() + 176) == 1) ||
        (command == kSetVideoQuality && answer[16] == 200);
    if (restarted)
        return [this] {
            for (StreamSide* side : {lanStream_.get(), directStream_.get()})
                if (side)
                    side->NewGeneration();
        };
    // Each start-file-transfer answer serves the oldest queued download, if there is one, as one
    // Send of its begin, data and end records.
    if (command == kStartFileTransfer && !downloads_.empty()) {
        auto [name, content] = std::move(downloads_.front());
        downloads_.pop_front();
        StreamBytes records = FileBegin(name);
        for (const StreamBytes& part : {FileData(content), FileEnd()})
            records.insert(records.end(), part.begin(), part.end());
        return [this, records = std::move(records)] { SendStream(records); };
    }
    return {};
}

void TestBox::schedule(const std::shared_ptr<Connection>& c, std::vector<Bytes> pieces, const Delivery& d,
                       DWORD delayMs, std::function<void()> after) {
    // Pieces of 10 and 188 bytes give the cuts {10, 198}, that is, two writes. coalesce makes one
    // write, and cuts given in the delivery replace the piece borders.
    Bytes all;
    std::vector<std::size_t> cuts;
    for (const Bytes& piece : pieces) {
        if (!all.empty())
            cuts.push_back(all.size());
        all.insert(all.end(), piece.begin(), piece.end());
    }
    if (d.coalesce)
        cuts.clear();
    else if (!d.cuts.empty())
        cuts = d.cuts;
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Cuts at 0 or at or past the end would make empty writes.
    std::erase_if(cuts, [&](std::size_t at) { return at == 0 || at >= all.size(); });
    cuts.push_back(all.size());
    // Writes of one connection never interleave: a group starts after what is still queued there.
    platform::Duration due = platform::DeadlineAfter(delayMs);
    for (const Pending& p : pending_)
        if (p.connection == c)
            due = std::max(due, p.due);
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        pending_.push_back(
            Pending{due, order_++, c,
                    Bytes(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to))});
        from = to;
        // Each later write of the group follows the one before it by gapMs.
        due += std::chrono::milliseconds(d.gapMs);
    }
    // Only the last write carries the callback, so it runs once the whole answer is written.
    pending_.back().after = std::move(after);
}

DWORD TestBox::untilNextWrite() const {
    std::lock_guard lock(mutex_);
    platform::Duration next = platform::Duration::max();
    for (const Pending& p : pending_)
        next = std::min(next, p.due);
    return MsUntil(next);
}

// Due writes are taken out under the lock and written without it, since SendAll may block.
void TestBox::flushDue() {
    std::vector<Pending> due;
    {
        std::lock_guard lock(mutex_);
        const platform::Duration now = platform::Now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (const Pending& p : due) {
        // A write to a closed connection is skipped, but it still counts and its callback still
        // runs.
        if (!p.connection->closed)
            SendAll(p.connection->socket, p.bytes);
        {
            std::lock_guard lock(mutex_);
            ++writes_;
        }
        if (p.after)
            p.after();
    }
}

void TestBox::Records(const std::function<void(BoxRecordsSide&)>& f) {
    std::lock_guard lock(mutex_);
    // f runs under mutex_, so it must not call this box's locking methods.
    f(records_);
}

std::vector<ReceivedFrame> TestBox::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<ReceivedFrame> TestBox::FramesOf(std::uint32_t command) const {
    std::lock_guard lock(mutex_);
    return FramesWithCommand(frames_, command);
}

std::vector<Bytes> TestBox::LanProbes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

int TestBox::ControlConnections() const {
    std::lock_guard lock(mutex_);
    return controlCount_;
}

int TestBox::OpenControlConnections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(controls_.begin(), controls_.end(), [](const auto& c) { return !c->closed; }));
}

int TestBox::StreamConnections() const {
    int count = 0;
    // Needs no lock of the box: each side counts under its own.
    for (const StreamSide* side : {lanStream_.get(), directStream_.get()})
        if (side)
            count += side->Connections();
    return count;
}

std::vector<std::uint16_t> TestBox::FirmwareChunkLengths() const {
    std::lock_guard lock(mutex_);
    return chunkLengths_;
}

Bytes TestBox::FirmwareBytes() const {
    std::lock_guard lock(mutex_);
    return firmware_;
}

Bytes TestBox::IrBytes() const {
    std::lock_guard lock(mutex_);
    return ir_;
}

int TestBox::BadChunks() const {
    std::lock_guard lock(mutex_);
    return badChunks_;
}

int TestBox::WritesDone() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

} // namespace testbox
