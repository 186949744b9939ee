/*
 * Puts the program's box-client operations onto one client_ object. Channel-level requests go
 * through client_.Channel(), while login, streaming, IR keys and IR learning go to client_ itself.
 * The constructor gives client_ its stream receiver and its relay path, keeping a non-owning
 * pointer to the receiver for the bit rate. The destructor ends the link before shutting down
 * UPnP, so the relay's mappings are queued before the router is given time to remove them.
 */
#include "app/ProgramBoxClient.h"

#include "boxlink/StreamReceiver.h"
#include "boxlink/relay/ServerRelayPath.h"
#include "boxlink/upnp/MyUPnP.h"

namespace {

// How long the end of the program gives the router to remove the mappings that are left.
constexpr DWORD kMappingsExitMs = 3000;

} // namespace

ProgramBoxClient::ProgramBoxClient(KQ_AppConfig& config) {
    // After SetStreamReceiver, client_ owns the receiver; receiver_ is kept only to read the bit
    // rate.
    auto receiver = std::make_unique<KQ_TCP_StreamReceiver>(client_);
    receiver_ = receiver.get();
    client_.SetStreamReceiver(std::move(receiver));
    // The relay path is given client_'s link and the config by address; the config is not copied
    // here.
    client_.SetRelayPath(std::make_unique<ServerRelayPath>(client_.Link(), &config));
}

// The link ends (the relay's mappings are then only queued for removal); what is left on the router, of
// this login or an earlier one, is removed within the bound, and what is not is left (said on stderr).
ProgramBoxClient::~ProgramBoxClient() {
    // The disconnect comes first, so the relay's mappings are already queued when the UPnP
    // shutdown starts its kMappingsExitMs (3000 ms) bound.
    client_.Disconnect(0);
    TheUPnP().Shutdown(kMappingsExitMs);
}

void ProgramBoxClient::SetMainWindow(HWND window) {
    client_.SetMainWindow(window);
}

void ProgramBoxClient::SetPlayer(PlayerControl* player) {
    client_.SetPlayer(player);
}

bool ProgramBoxClient::Login(HWND window, const std::wstring& address, const std::wstring& user,
                             const std::wstring& password, const LoginParams& p) {
    // LoginParams is unpacked into the client's positional arguments; their order has to match the
    // client's signature.
    return client_.Login(window, address, user, password, p.sourceCode, p.frequency, p.countryCode,
                         p.tvSystem, p.loginType, p.confirm);
}

bool ProgramBoxClient::RequestLogin(HWND window, const std::wstring& user, const std::wstring& password,
                                    const LoginParams& p) {
    return client_.RequestLogin(window, user, password, p.sourceCode, p.frequency, p.countryCode, p.tvSystem,
                                p.loginType, p.confirm);
}

bool ProgramBoxClient::StartStream() {
    return client_.StartStream();
}

bool ProgramBoxClient::Disconnect(DWORD value) {
    return client_.Disconnect(value);
}

bool ProgramBoxClient::CloseControlSocket() {
    return client_.CloseControlSocket();
}

bool ProgramBoxClient::SendSetSource(HWND window, DWORD sourceLetter) {
    return client_.Channel().SendSetSource(window, sourceLetter);
}

bool ProgramBoxClient::SendSetChannel(HWND window, DWORD frequency) {
    return client_.Channel().SendSetChannel(window, frequency);
}

bool ProgramBoxClient::SendSetPicture(HWND window, BYTE brightness, BYTE contrast, BYTE hue,
                                      BYTE saturation) {
    return client_.Channel().SendSetPicture(window, brightness, contrast, hue, saturation);
}

bool ProgramBoxClient::SendIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return client_.SendIrKey(window, key, profile);
}

bool ProgramBoxClient::SendGetBoxInfo(HWND window) {
    return client_.Channel().SendGetBoxInfo(window);
}

bool ProgramBoxClient::SendAddBoxTask(const BoxTaskRecord& task, HWND window) {
    return client_.Channel().SendAddBoxTask(task, window);
}

bool ProgramBoxClient::SendUpdateBoxTask(const BoxTaskRecord& task, HWND window) {
    return client_.Channel().SendUpdateBoxTask(task, window);
}

bool ProgramBoxClient::SendDeleteBoxTask(DWORD id, HWND window) {
    return client_.Channel().SendDeleteBoxTask(id, window);
}

bool ProgramBoxClient::SendSetBoxTime(const std::wstring& text, HWND window) {
    return client_.Channel().SendSetBoxTime(text, window);
}

bool ProgramBoxClient::SendSetTimeZone(const std::wstring& token, HWND window, DWORD zoneIndex) {
    return client_.Channel().SendSetTimeZone(token, window, zoneIndex);
}

bool ProgramBoxClient::SendGetIrData(HWND window) {
    return client_.Channel().SendGetIrData(window);
}

bool ProgramBoxClient::SendPutIrData(DWORD length, const BYTE* data, HWND window) {
    return client_.Channel().SendPutIrData(length, data, window);
}

bool ProgramBoxClient::BeginIrLearning(HWND window, const std::wstring& profile) {
    return client_.BeginIrLearning(window, profile);
}

bool ProgramBoxClient::EndIrLearning(HWND window, const std::wstring& profile) {
    return client_.EndIrLearning(window, profile);
}

bool ProgramBoxClient::LearnIrKey(HWND window, DWORD key, const std::wstring& profile) {
    return client_.LearnIrKey(window, key, profile);
}

bool ProgramBoxClient::SendSetVideoQuality(int quality, DWORD second, HWND window, DWORD rate,
                                           int sizeChange) {
    return client_.Channel().SendSetVideoQuality(quality, second, window, rate, sizeChange);
}

bool ProgramBoxClient::SendStartScan(HWND window, int range, BYTE country, bool air, DWORD low, DWORD high) {
    return client_.Channel().SendStartScan(window, range, country, air, low, high);
}

bool ProgramBoxClient::SendStopScan(DWORD value) {
    return client_.Channel().SendStopScan(value);
}

bool ProgramBoxClient::SendGetChannelTable(HWND window) {
    return client_.Channel().SendGetChannelTable(window);
}

bool ProgramBoxClient::SendSetCountry(HWND window, DWORD country) {
    return client_.Channel().SendSetCountry(window, country);
}

bool ProgramBoxClient::ChangePassword(HWND window, const std::wstring& user, const std::wstring& oldPassword,
                                      const std::wstring& newPassword) {
    return client_.ChangePassword(window, user, oldPassword, newPassword);
}

// These read the link's current state; no request goes to the box.
int ProgramBoxClient::VideoStandard() const {
    return client_.Link().videoStandard;
}

int ProgramBoxClient::CurrentSizeClass() const {
    return client_.Link().currentSizeClass;
}

int ProgramBoxClient::BitRateKbps() const {
    // 0 when there is no receiver; otherwise the receiver's bit rate is cast to int.
    return receiver_ ? static_cast<int>(receiver_->BitRate()) : 0;
}

void ProgramBoxClient::SetCurrentSizeClass(int sizeClass) {
    client_.SetCurrentSizeClass(sizeClass);
}

void ProgramBoxClient::RaiseRestartedGeneration() {
    client_.RaiseRestartedGeneration();
}
