/*
 * Forwards each PlayerPort call to the owned KQ_AV_Player and adds only a few steps of its own.
 * Before a live start, a live restart or a file playback, it gives the player the configuration's
 * m_volume clamped to the range 0 to kMaxVolume. SetAspect stores the chosen layout as the
 * player's aspect setting before it applies the mode. HandleGraphEvents turns the player's HRESULT
 * and stopped flag into one bool, and the rest pass their arguments and results through unchanged.
 */
#include "app/ProgramPlayer.h"

#include "config/AppConfig.h"

#include <algorithm>

namespace {

// The player's aspect setting for a layout: above 1 is 16:9.
constexpr int kAspectSettingWide = 2;

} // namespace

ProgramPlayer::ProgramPlayer(const KQ_AppConfig& config) : config_(config) {}

void ProgramPlayer::SetMainWindow(HWND window) {
    player_.SetMainWindow(window);
}

void ProgramPlayer::SetVideoWindow(HWND window) {
    player_.SetVideoWindow(window);
}

void ProgramPlayer::SetNotifyWindow(HWND window) {
    player_.SetNotifyWindow(window);
}

void ProgramPlayer::SetSizeClass(int sizeClass) {
    player_.SetSizeClass(sizeClass);
}

void ProgramPlayer::SetStandard(int standard) {
    player_.SetVideoStandard(standard);
}

int ProgramPlayer::Mode() const {
    return player_.Mode();
}

HRESULT ProgramPlayer::StartLive() {
    // The clamp keeps an out-of-range setting from reaching the player: an m_volume of -5 gives 0,
    // and one above kMaxVolume gives kMaxVolume.
    player_.SetConfiguredVolume(std::clamp(config_.m_volume, 0, KQ_AV_Player::kMaxVolume));
    return player_.StartLive();
}

HRESULT ProgramPlayer::RestartLive() {
    player_.SetConfiguredVolume(std::clamp(config_.m_volume, 0, KQ_AV_Player::kMaxVolume));
    return player_.RestartLive();
}

HRESULT ProgramPlayer::Stop(int releaseGraph) {
    return player_.Stop(releaseGraph);
}

HRESULT ProgramPlayer::PlayFile(const std::wstring& path) {
    player_.SetConfiguredVolume(std::clamp(config_.m_volume, 0, KQ_AV_Player::kMaxVolume));
    return player_.PlayFile(path);
}

HRESULT ProgramPlayer::Play() {
    return player_.Play();
}

HRESULT ProgramPlayer::Pause() {
    return player_.Pause();
}

HRESULT ProgramPlayer::StopPlayback() {
    return player_.StopPlayback();
}

HRESULT ProgramPlayer::Seek(int thousandths) {
    return player_.Seek(thousandths);
}

HRESULT ProgramPlayer::GetPosition(int& thousandths) {
    // The caller's reference is passed as a pointer, so the player writes the position straight
    // into the caller's variable.
    return player_.GetPosition(&thousandths);
}

double ProgramPlayer::Position() const {
    return player_.Position();
}

HRESULT ProgramPlayer::FastForward() {
    return player_.FastForward();
}

HRESULT ProgramPlayer::Rewind() {
    return player_.Rewind();
}

HRESULT ProgramPlayer::SetVolume(int mute, int volume) {
    return player_.SetVolume(mute, volume);
}

// The layout chosen stays for the later starts of live view (a source change restarts it).
HRESULT ProgramPlayer::SetAspect(int mode) {
    // Mode 1 stores kAspectSettingWide (2) and any other mode stores 0. The setting is stored
    // first and the mode is then applied to the current picture.
    player_.SetAspectSetting(mode == 1 ? kAspectSettingWide : 0);
    return player_.SetAspect(mode);
}

HRESULT ProgramPlayer::RefreshVideo() {
    return player_.RefreshVideo();
}

HRESULT ProgramPlayer::SetRecord(int on, const std::wstring& path) {
    return player_.SetRecord(on, path);
}

HRESULT ProgramPlayer::Snapshot(const std::wstring& path) {
    return player_.Snapshot(path);
}

HRESULT ProgramPlayer::ShowInfoText(const std::wstring& text, bool sticky) {
    // The player takes the flag as an int, so true becomes 1 and false becomes 0.
    return player_.ShowInfoText(text, sticky ? 1 : 0);
}

HRESULT ProgramPlayer::ReplaceInfoText(const std::wstring& text) {
    return player_.ReplaceInfoText(text);
}

bool ProgramPlayer::HandleGraphEvents() {
    bool stopped = false;
    // True only when event handling succeeded and the player reported a stop; a failed HRESULT
    // gives false even if stopped was set.
    return SUCCEEDED(player_.HandleGraphEvents(stopped)) && stopped;
}

HRESULT ProgramPlayer::StreamError() {
    return player_.StreamError();
}

PlayerControl* ProgramPlayer::Control() {
    return &player_;
}
