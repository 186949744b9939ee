/*
 * Runs the box connection. Login tears down what an earlier login left, records the PC's address,
 * connects by login type and sends the login request; StartStream then hands the stream to the
 * receiver, and Disconnect or CloseControlSocket undo it. Those four hold connectionMutex_, so
 * each waits for any other in progress. Sockets pass from controlSocket_ and streamSocket_ to the
 * channel or the receiver, and each handover resets the field to INVALID_SOCKET, so teardown
 * closes only what is still held here. The user, IR and transfer requests forward to the channel
 * without that mutex.
 */
#include "boxlink/BoxClient.h"

#include "boxlink/BoxMessages.h"
#include "boxlink/WindowPost.h"
#include "platform/net/Adapters.h"
#include "platform/net/Resolver.h"
#include "platform/win32/Clock.h"

#include <algorithm>

namespace {

// How long Disconnect's logouts may take together.
constexpr DWORD kLogoutsMs = 1000;

// The PC's own address: the first IPv4 address of the last adapter that has one.
std::string ownAddressText() {
    std::string own;
    for (const platform::Adapter& adapter : platform::AdapterTable())
        if (!adapter.addresses.empty())
            own = platform::Ipv4Text(adapter.addresses.front().address);
    return own;
}

} // namespace

KQ_TCP_BoxClient::KQ_TCP_BoxClient() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        // Clamps the request into [wPeriodMin, wPeriodMax] with at least 1 ms, so a minimum of 0
        // asks for 1. When timeGetDevCaps fails, timerPeriod_ stays 0 and the destructor skips
        // timeEndPeriod.
        timerPeriod_ = std::min(std::max<UINT>(caps.wPeriodMin, 1), caps.wPeriodMax);
        timeBeginPeriod(timerPeriod_);
    }
}

KQ_TCP_BoxClient::~KQ_TCP_BoxClient() {
    // Disconnect runs before WSACleanup because it still sends and closes sockets.
    Disconnect(0);
    if (timerPeriod_)
        timeEndPeriod(timerPeriod_);
    WSACleanup();
}

void KQ_TCP_BoxClient::SetStreamReceiver(std::unique_ptr<StreamReceiverControl> receiver) {
    std::lock_guard lock(connectionMutex_);
    // Stop runs on the old receiver before the assignment destroys it; the flag is cleared because
    // the new receiver has not been started.
    if (receiverStarted_)
        receiver_->Stop();
    receiverStarted_ = false;
    receiver_ = std::move(receiver);
}

void KQ_TCP_BoxClient::SetRelayPath(std::unique_ptr<RelayPath> relay) {
    std::lock_guard lock(connectionMutex_);
    relay_ = std::move(relay);
}

bool KQ_TCP_BoxClient::Login(HWND window, const std::wstring& target, const std::wstring& user,
                             const std::wstring& password, int source, int frequency, int country,
                             int tvSystem, int loginType, int confirmation) {
    std::lock_guard lock(connectionMutex_);
    // Clears what an earlier login left running and resets link_ and the relay report, so a
    // failure below reports only this attempt.
    teardown();
    link_.ResetForLogin();
    relayReport_ = RelayReport{};
    const std::string own = ownAddressText();
    // The list starts with the PC's address alone, or empty when no adapter had one.
    setAddresses(own.empty() ? std::vector<std::string>{} : std::vector<std::string>{own});
    if (own.empty()) {
        link_.loginState = 1;
        PostToWindow(window, WM_BOX_LOGIN_FAILED, 1);
        return false;
    }
    if (!connectToBox(target, loginType)) {
        // Posts whatever loginState the connect path left, with the relay report packed into the
        // last value.
        PostToWindow(window, WM_BOX_LOGIN_FAILED, link_.loginState, relayReport_.Pack());
        return false;
    }
    postStatus(L"Device is connected", BOX_STATUS_TEXT_CONTROL);
    PostToWindow(link_.mainWindow, WM_BOX_CONNECT_PROGRESS, 5, 5);
    Sleep(10);
    if (!RequestLogin(window, user, password, source, frequency, country, tvSystem, loginType,
                      confirmation)) {
        link_.loginState = 8;
        PostToWindow(window, WM_BOX_LOGIN_FAILED, 8);
        return false;
    }
    return true;
}

bool KQ_TCP_BoxClient::RequestLogin(HWND window, const std::wstring& user, const std::wstring& password,
                                    int source, int frequency, int country, int tvSystem, int /*loginType*/,
                                    int confirmation) {
    // The login type is not sent; country, TV system and confirmation are cast to BYTE, so only
    // their low 8 bits reach the request.
    return channel_.SendLogin(window, user, password, static_cast<DWORD>(source),
                              static_cast<DWORD>(frequency), static_cast<BYTE>(country),
                              static_cast<BYTE>(tvSystem), static_cast<BYTE>(confirmation));
}

bool KQ_TCP_BoxClient::StartStream() {
    std::lock_guard lock(connectionMutex_);
    // A loss while the login ran went to a window that was not live yet: the live one hears of the next.
    link_.linkLost = false;
    if (!receiver_)
        return true;
    if (link_.mode == BOX_MODE_LAN) {
        const std::vector<std::string> addresses = AddressList();
        if (!addresses.empty()) {
            // The receiver gets the list's first entry, where Login put the PC's own address; with
            // an empty list it stays unstarted.
            receiver_->StartLan(addresses.front());
            receiverStarted_ = true;
        }
    } else if (link_.mode == BOX_MODE_RELAY && streamSocket_ != INVALID_SOCKET) {
        // Ownership passes with this call; resetting the field keeps teardown and closeRelay from
        // closing a socket the receiver now uses.
        receiver_->StartRelay(streamSocket_);
        streamSocket_ = INVALID_SOCKET; // the receiver's now
        receiverStarted_ = true;
    }
    return true;
}

bool KQ_TCP_BoxClient::Disconnect(DWORD logoutValue) {
    std::lock_guard lock(connectionMutex_);
    // Said three times: the box may miss one, and nothing answers a logout. A box that does not take them
    // within a short time is not waited for.
    const platform::Duration until = platform::DeadlineAfter(kLogoutsMs);
    for (DWORD pauseMs : {20, 20, 10}) {
        channel_.SendLogout(logoutValue, until);
        Sleep(pauseMs);
    }
    teardown();
    return true;
}

bool KQ_TCP_BoxClient::CloseControlSocket() {
    std::lock_guard lock(connectionMutex_);
    channel_.Close();
    // closeRelay must run before the mode becomes BOX_MODE_NONE, because it does nothing unless
    // the mode is still relay.
    closeRelay();
    link_.mode = BOX_MODE_NONE;
    return true;
}

void KQ_TCP_BoxClient::closeRelay() {
    if (link_.mode != BOX_MODE_RELAY)
        return;
    if (streamSocket_ != INVALID_SOCKET) {
        closesocket(streamSocket_);
        streamSocket_ = INVALID_SOCKET;
    }
    if (relay_) {
        relay_->ResetRendezvousState();
        relay_->UnmapRendezvousPorts();
    }
}

void KQ_TCP_BoxClient::teardown() {
    channel_.Shutdown(); // a keep-alive of the stream threads that is still on the socket ends at once
    // receiverStarted_ guards Stop, so a receiver that was never started, or is already stopped,
    // is not stopped again.
    if (receiverStarted_)
        receiver_->Stop();
    receiverStarted_ = false;
    closeRelay();
    channel_.Close();
    // Closes whichever socket was not handed over; both end as INVALID_SOCKET, so a second
    // teardown closes neither again.
    for (SOCKET* s : {&controlSocket_, &streamSocket_}) {
        if (*s != INVALID_SOCKET)
            closesocket(*s);
        *s = INVALID_SOCKET;
    }
    // Set last, because closeRelay above needs the relay mode still in place.
    link_.mode = BOX_MODE_NONE;
}

void KQ_TCP_BoxClient::startControlThreads() {
    channel_.Adopt(controlSocket_);
    // The channel owns the socket now; clearing the field keeps teardown from closing it a second
    // time, and the threads start only once the channel has it.
    controlSocket_ = INVALID_SOCKET;
    channel_.StartThreads();
}

void KQ_TCP_BoxClient::postStatus(const wchar_t* text, LPARAM target) {
    // The WPARAM points into this shared string, and the owner goes to PostToWindow with it, so
    // the text's lifetime is left to that call instead of ending here.
    auto owned = std::make_shared<std::wstring>(text);
    const WPARAM data = reinterpret_cast<WPARAM>(owned->c_str());
    PostToWindow(link_.mainWindow, WM_BOX_STATUS_TEXT, data, target, std::move(owned));
}

void KQ_TCP_BoxClient::setAddresses(std::vector<std::string> addresses) {
    // addressMutex_ guards the list apart from connectionMutex_, so AddressList can be read while
    // Login holds the connection lock.
    std::lock_guard lock(addressMutex_);
    addresses_ = std::move(addresses);
}

std::vector<std::string> KQ_TCP_BoxClient::AddressList() const {
    std::lock_guard lock(addressMutex_);
    // Returns a copy, so the caller holds no lock while using it.
    return addresses_;
}

std::string KQ_TCP_BoxClient::OwnAddress() const {
    std::lock_guard lock(addressMutex_);
    return ownAddress_;
}

void KQ_TCP_BoxClient::SetDownloadFolder(const std::wstring& folder) {
    std::lock_guard lock(folderMutex_);
    downloadFolder_ = folder;
}

std::wstring KQ_TCP_BoxClient::DownloadFolder() const {
    std::lock_guard lock(folderMutex_);
    return downloadFolder_;
}

bool KQ_TCP_BoxClient::AddUser(HWND window, const std::wstring& name, const std::wstring& password) {
    return channel_.SendAddUser(window, name, password);
}

bool KQ_TCP_BoxClient::DeleteUser(HWND window, const std::wstring& name) {
    return channel_.SendDeleteUser(window, name);
}

bool KQ_TCP_BoxClient::ChangePassword(HWND window, const std::wstring& first, const std::wstring& second,
                                      const std::wstring& third) {
    return channel_.SendChangePassword(window, first, second, third);
}

bool KQ_TCP_BoxClient::BeginIrLearning(HWND window, const std::wstring& profile) {
    return channel_.SendBeginIrLearning(window, profile);
}

bool KQ_TCP_BoxClient::EndIrLearning(HWND window, const std::wstring& profile) {
    return channel_.SendEndIrLearning(window, profile);
}

bool KQ_TCP_BoxClient::LearnIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return channel_.SendLearnIrKey(window, key, profile);
}

bool KQ_TCP_BoxClient::SendIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return channel_.SendIrKey(window, key, profile);
}

bool KQ_TCP_BoxClient::StartFileTransfer(HWND window, const BoxFileItem& item) {
    return channel_.SendStartFileTransfer(window, item);
}
