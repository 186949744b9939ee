/*
 * Drives the wizard's talk with a box over a TCP control connection. Login clears the last
 * attempt's state, finds the box on the LAN or at its factory address, connects to the control
 * port and sends a login frame. Each Send method updates the kept settings_ and exchanges one
 * frame. ExchangeCommand sends a fixed-size frame and accepts a fixed-size reply whose value is 1,
 * trying twice. Cancel sets an event and shuts down the sockets under socketsLock_. Watch
 * registers new sockets under the same lock, so a socket made after a cancel is closed at once.
 */
#include "wizard/BoxLink.h"

#include "platform/net/NetEnvironment.h"
#include "platform/net/Resolver.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"

#include <cstdio>

namespace {

// Two sends per command. A second try happens only after a missing or refused reply, never after a
// closed connection.
constexpr int kCommandAttempts = 2;
// This is the wait for a whole reply frame, counted across all its partial reads.
constexpr DWORD kReplyWaitMs = 2000;
constexpr DWORD kConnectWaitMs = 5000;
// What one call drops of bytes already waiting: a box that keeps sending cannot hold the wizard.
constexpr int kDropLimit = 1 << 16;

// A console line about the sockets' start (a program started from a desktop shows it nowhere).
void StartWinsockWithBanner() {
    // wVersion and wHighVersion keep the major number in the low byte and the minor number in the
    // high byte, hence the order of the printed values. On failure the line goes to stderr and
    // nothing else is done.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::fprintf(stderr, "Windows sockets 2.2 startup\n");
        return;
    }
    std::printf("Sockets running with API versions %d.%d to %d.%d\n", data.wVersion & 0xFF,
                data.wVersion >> 8, data.wHighVersion & 0xFF, data.wHighVersion >> 8);
}

// A box that never answers the connect must not hold the wizard: the wait is bounded. The socket is left
// blocking.
bool connectWithin(SOCKET s, const sockaddr_in& to, DWORD waitMs) {
    // In non-blocking mode connect returns WSAEWOULDBLOCK at once, and WaitWritable then bounds
    // the wait to waitMs. Only a result of exactly 1 counts as connected.
    ULONG nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    if (platform::WaitWritable(s, waitMs) != 1)
        return false;
    nonBlocking = 0;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// Converts to the legacy code page and cuts the result to at most slot bytes. Shorter text is
// returned unchanged.
std::string ansi(const std::wstring& text, std::size_t slot) {
    std::string bytes = platform::ToLegacy(text);
    if (bytes.size() > slot)
        bytes.resize(slot);
    return bytes;
}

} // namespace

// A manual-reset event that starts unsignalled. Once Cancel sets it, it stays set, so every later
// Pause returns at once.
CBoxLink::CBoxLink() : cancelEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    StartWinsockWithBanner();
}

CBoxLink::~CBoxLink() {
    // The close frame goes out while the connection still stands. With no socket, ExchangeCommand
    // returns false without sending.
    ExchangeCommand(SetupCloseFrame());
    DeleteTemporaryAddress();
    CloseConnection();
    CloseHandle(cancelEvent_);
    WSACleanup();
}

void CBoxLink::Cancel() {
    std::lock_guard lock(socketsLock_);
    cancelled_ = true;
    SetEvent(cancelEvent_);
    // A shutdown wakes every wait on the socket, a connect, a reply and a search reply alike.
    for (const SOCKET s : {socket_, searchSocket_})
        if (s != INVALID_SOCKET)
            shutdown(s, SD_BOTH);
}

bool CBoxLink::Pause(DWORD milliseconds) {
    // Returns true when the whole time passed, and false when a cancel ended the wait.
    return WaitForSingleObject(cancelEvent_, milliseconds) == WAIT_TIMEOUT;
}

// Takes ownership of s. After a cancel, s is closed and false returned, so no new wait can begin
// on it.
bool CBoxLink::Watch(SOCKET& slot, SOCKET s) {
    if (s == INVALID_SOCKET)
        return false;
    std::lock_guard lock(socketsLock_);
    if (cancelled_) {
        closesocket(s);
        return false;
    }
    slot = s;
    return true;
}

void CBoxLink::CloseWatched(SOCKET& slot) {
    std::lock_guard lock(socketsLock_);
    if (slot != INVALID_SOCKET)
        closesocket(slot);
    slot = INVALID_SOCKET;
}

void CBoxLink::Reset(const std::wstring& deviceId) {
    DeleteTemporaryAddress();
    // Another box than the last one (or the first login): its connection is not this box's. The same box
    // keeps a connection that still stands.
    if (deviceId != lastId_) {
        CloseConnection();
        lastId_ = deviceId;
    } else if (!connected_) {
        CloseConnection();
    }
    // The address and settings are cleared on each login, so discovery and SetLogin fill them
    // afresh.
    boxAddress_.clear();
    settings_ = BoxNetworkSettings{};
}

// Returns 1 when the box accepts the login, 0 when it refuses or gives no answer, and -1 when it
// is not found or cannot be connected to.
int CBoxLink::Login(const std::wstring& deviceId, const std::wstring& userName,
                    const std::wstring& password) {
    Reset(deviceId);
    deviceId_ = ansi(deviceId, kDeviceIdSlot);
    const std::string user = ansi(userName, kUserNameSlot);
    const std::string secret = ansi(password, kPasswordSlot);
    settings_.SetLogin(deviceId_, user, secret);
    int result = -1;
    if ((DiscoverOnLan() || DiscoverAtFactoryAddress()) && ConnectControlPort())
        result = ExchangeCommand(SetupLoginFrame(user, secret)) ? 1 : 0;
    // A cancelled wizard leaves no address behind, whichever step the cancel ended.
    if (cancelled_)
        DeleteTemporaryAddress();
    return result;
}

bool CBoxLink::ConnectControlPort() {
    // An existing socket is kept. A new one is registered through Watch so that Cancel can reach
    // it.
    if (socket_ == INVALID_SOCKET) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET || !Watch(socket_, s))
            return false;
    }
    if (connected_)
        return true;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The port comes from the network environment, and the address from what discovery stored in
    // boxAddress_.
    to.sin_port = htons(platform::GetNetEnvironment().wizardControlPort);
    const bool connected = platform::ParseIpv4(platform::ToUtf8(boxAddress_), to.sin_addr.s_addr) &&
                           connectWithin(socket_, to, kConnectWaitMs);
    if (!connected) {
        CloseConnection();
        return false;
    }
    connected_ = true;
    return true;
}

void CBoxLink::CloseConnection() {
    // The shutdown before closing wakes any wait still on the socket.
    if (socket_ != INVALID_SOCKET)
        shutdown(socket_, SD_BOTH);
    CloseWatched(socket_);
    connected_ = false;
}

bool CBoxLink::DropWaitingBytes() {
    BYTE bytes[BoxControlFrame::kSize];
    // Polls with no wait and reads up to one frame size per round. It stops after 65536 bytes even
    // if more keep coming. A closed or failed socket gives false, which ExchangeCommand treats as
    // a send that did not happen.
    for (int dropped = 0; dropped < kDropLimit && platform::WaitReadable(socket_, 0) == 1;) {
        const int n = platform::Recv(socket_, bytes, sizeof bytes);
        if (n <= 0)
            return false;
        dropped += n;
    }
    return true;
}

CBoxLink::Reply CBoxLink::ReadReply(BoxControlFrame& reply) {
    const DWORD start = GetTickCount();
    std::size_t got = 0;
    while (got < BoxControlFrame::kSize) {
        // Unsigned subtraction keeps elapsed right across a tick-count wrap. For example, after
        // 1500 ms the next wait is 500 ms, so the whole frame must arrive within 2000 ms.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= kReplyWaitMs)
            return Reply::Missing;
        const int ready = platform::WaitReadable(socket_, kReplyWaitMs - elapsed);
        if (ready == 0)
            return Reply::Missing;
        // A failed wait is treated like a failed read, so it ends as Closed.
        const int n = ready < 0 ? SOCKET_ERROR
                                : platform::Recv(socket_, reply.bytes.data() + got,
                                                 static_cast<int>(BoxControlFrame::kSize - got));
        if (n <= 0)
            return Reply::Closed;
        got += static_cast<std::size_t>(n);
    }
    return Reply::Whole;
}

bool CBoxLink::ExchangeCommand(const BoxControlFrame& frame) {
    failure_ = Failure::NoAnswer;
    if (socket_ == INVALID_SOCKET)
        return false;
    bool refused = false;
    for (int attempt = 0; attempt < kCommandAttempts && !cancelled_; ++attempt) {
        // A reply that came after the last wait answers an earlier request, never this one.
        bool sent = DropWaitingBytes();
        // Loops until the whole frame has gone, since one send may take only part of it.
        for (std::size_t at = 0; sent && at < frame.bytes.size();) {
            const int n =
                platform::Send(socket_, frame.bytes.data() + at, static_cast<int>(frame.bytes.size() - at));
            sent = n > 0;
            at += sent ? static_cast<std::size_t>(n) : 0;
        }
        BoxControlFrame reply;
        const Reply read = sent ? ReadReply(reply) : Reply::Closed;
        if (read == Reply::Closed) {
            // The box closed the connection (as it may after new network settings) or it failed: the next
            // login connects anew.
            CloseConnection();
            break;
        }
        if (read == Reply::Whole && reply.value() == 1) {
            failure_ = Failure::None;
            return true;
        }
        // Any whole reply other than 1 counts as refused. If no attempt got a whole reply, the
        // failure stays NoAnswer.
        refused |= read == Reply::Whole;
    }
    // A cancel takes precedence over a refusal, and a refusal over no answer.
    failure_ = cancelled_ ? Failure::Cancelled : refused ? Failure::Refused : Failure::NoAnswer;
    return false;
}

bool CBoxLink::SendDhcpMode(DWORD mode) {
    // Only the mode changes. The login and addresses already stored in settings_ go out with it.
    settings_.SetMode(mode);
    return ExchangeCommand(NetworkFrame(settings_));
}

bool CBoxLink::SendStaticMode(DWORD mode, const std::wstring& address, const std::wstring& mask,
                              const std::wstring& gateway, const std::wstring& dns) {
    std::uint32_t values[4] = {};
    const std::wstring* texts[4] = {&address, &mask, &gateway, &dns};
    // All four texts are parsed before anything changes. A bad one returns false without sending,
    // and failure_ keeps its previous value.
    for (int i = 0; i < 4; ++i)
        if (!platform::ParseIpv4(platform::ToUtf8(*texts[i]), values[i]))
            return false;
    settings_.SetMode(mode);
    settings_.SetAddresses(values[0], values[1], values[2], values[3]);
    return ExchangeCommand(NetworkFrame(settings_));
}

bool CBoxLink::SendPppoeMode(const std::wstring& account, const std::wstring& password) {
    settings_.SetMode(NET_MODE_PPPOE);
    // Account and password are each cut to the PPPoE slot size in legacy bytes.
    settings_.SetPppoe(ansi(account, kPppoeTextSlot), ansi(password, kPppoeTextSlot));
    return ExchangeCommand(NetworkFrame(settings_));
}

bool CBoxLink::SendDdnsSettings(const std::wstring& domain, const std::wstring& userName,
                                const std::wstring& password, int providerIndex, DWORD enable) {
    // providerIndex is zero-based, so the frame carries it plus one.
    return ExchangeCommand(DdnsFrame(static_cast<DWORD>(providerIndex + 1), ansi(domain, kDdnsDomainSlot),
                                     ansi(userName, kDdnsTextSlot), ansi(password, kDdnsTextSlot), enable));
}
