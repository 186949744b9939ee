/*
 * Turns the main window's buttons, menu items and keys into calls on the player and the box link,
 * and moves the UI state forward only after a call succeeds. mapCommands binds each command id to
 * a handler. Menu items that stand for a button are checked with canPress when they run, and their
 * update handlers grey them the same way. Handlers read app().m_uiState, call the player, and then
 * call setState, which stores the state and redraws the whole window through ApplyUiState(0x1111).
 * File commands pass state >= UI_STATE_FILE_PLAY_L to FileStateFor, so a file opened from live
 * view stays in the "_L" states until returnToLive or fileFailed takes the window out of them.
 */
#include "app/VeloqDlg.h"

#include "app/ErrorInfoDlg.h"
#include "app/FileFailure.h"
#include "app/FullScreenDlg.h"
#include "app/Language.h"
#include "app/LoginDialog.h"
#include "app/Menus.h"
#include "app/Panes.h"
#include "app/RecordFiles.h"
#include "app/SnapDialog.h"
#include "app/Sources.h"
#include "app/Templates.h"
#include "app/VeloqApp.h"
#include "platform/mfc/App.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win32/Clock.h"
#include "platform/win32/LocalTime.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"

#include <ctime>

void KQ_UI_VeloqDlg::mapCommands() {
    MapCommand(IDC_BTN_MINIMIZE, [this] { ShowWindow(SW_MINIMIZE); });
    MapCommand(IDC_BTN_MAXIMIZE, [this] { onMaximize(); });
    MapCommand(IDC_BTN_CLOSE, [this] { onClose(); });
    MapCommand(IDC_BTN_RECORD, [this] { onRecord(); });
    MapCommand(IDC_BTN_SNAP, [this] { onSnapshot(); });
    MapCommand(IDC_BTN_OPEN, [this] { onOpen(); });
    MapCommand(IDC_BTN_MTS, [this] { onMenuButton(); });
    // Unlike the other button mappings, this one checks canPress itself, so a click that reaches
    // the property button while it is hidden or greyed opens nothing.
    MapCommand(IDC_BTN_PROPERTY, [this] {
        if (canPress(IDC_BTN_PROPERTY))
            onSettings();
    });
    MapCommand(IDC_BTN_POPUP_RIGHT, [this] { onLoginPane(); });
    MapCommand(IDC_BTN_POPUP_LEFT, [this] { ToggleSidePane(); });
    MapCommand(IDC_BTN_MUTE, [this] { onMute(); });
    MapCommand(IDC_BTN_SOURCE, [this] { onSourceButton(); });
    MapCommand(IDC_BTN_PLAY, [this] { onPlay(); });
    MapCommand(IDC_BTN_PAUSE, [this] { onPause(); });
    MapCommand(IDC_BTN_STOP, [this] { onStopFile(); });
    MapCommand(IDC_BTN_FORWARD, [this] { onForward(); });
    MapCommand(IDC_BTN_BACKWARD, [this] { onBackward(); });

    // A menu item (or its key) that stands for a button does what the button does, and only while the
    // button can be pressed; the item is greyed exactly when the button is.
    auto twin = [this](UINT command, int button, void (KQ_UI_VeloqDlg::*act)()) {
        // The button and member pointer are captured by value, so one lambda serves each twin.
        // canPress is checked each time the command runs, not when the map is built.
        MapCommand(command, [this, button, act] {
            if (canPress(button))
                (this->*act)();
        });
    };
    twin(ID_MENU_STOP, IDC_BTN_STOP, &KQ_UI_VeloqDlg::onStopFile);
    twin(ID_MENU_PLAY, IDC_BTN_PLAY, &KQ_UI_VeloqDlg::onPlay);
    twin(ID_MENU_RECORD, IDC_BTN_RECORD, &KQ_UI_VeloqDlg::onRecord);
    twin(ID_MENU_SNAP, IDC_BTN_SNAP, &KQ_UI_VeloqDlg::onSnapshot);
    twin(ID_MENU_MUTE, IDC_BTN_MUTE, &KQ_UI_VeloqDlg::onMute);
    twin(ID_MENU_SETTING, IDC_BTN_PROPERTY, &KQ_UI_VeloqDlg::onSettings);
    // The schedule item is tied to the property button, so it works and is greyed exactly as the
    // settings item is.
    twin(ID_MENU_SCHEDULE, IDC_BTN_PROPERTY, &KQ_UI_VeloqDlg::onSchedule);
    twin(ID_MENU_OPEN_LOCAL_FILE, IDC_BTN_OPEN, &KQ_UI_VeloqDlg::onOpenLocalFile);
    // The offset from the first id is the source index: ID_MENU_SRC_TV + 2 calls
    // onSelectSource(2), the SV source.
    MapCommandRange(ID_MENU_SRC_TV, ID_MENU_SRC_SV,
                    [this](UINT id) { onSelectSource(static_cast<int>(id - ID_MENU_SRC_TV)); });
    MapCommandRange(ID_MENU_ASPECT_FREE, ID_MENU_ASPECT_WS,
                    [this](UINT id) { onAspect(static_cast<int>(id - ID_MENU_ASPECT_FREE)); });
    MapCommand(ID_MENU_TOPMOST, [this] { onTopMost(); });
    MapCommand(ID_MENU_OSD, [this] { onOsd(); });
    MapCommandRange(ID_MENU_SKIN_FIRST, ID_MENU_SKIN_LAST,
                    [this](UINT id) { onSkin(static_cast<int>(id - ID_MENU_SKIN_FIRST)); });
    MapCommandRange(kLanguageMenuFirst, kLanguageMenuLast, [this](UINT id) { onLanguage(id); });
    MapCommandRange(ID_MENU_CHANNEL_FIRST, ID_MENU_CHANNEL_LAST, [this](UINT id) { onChannel(id); });
    // Toggles: in either playing file state the key pauses. In every other state it calls onPlay,
    // which does nothing outside the file states.
    MapCommand(ID_KEY_PLAY_PAUSE, [this] {
        const int state = app().m_uiState;
        if (state == UI_STATE_FILE_PLAY || state == UI_STATE_FILE_PLAY_L)
            onPause();
        else
            onPlay();
    });
    MapCommand(ID_KEY_FULL_SCREEN, [this] { onFullScreen(); });
    MapCommand(ID_KEY_CHANNEL_UP, [this] { onChannelStep(1); });
    MapCommand(ID_KEY_CHANNEL_DOWN, [this] { onChannelStep(-1); });
    // The volume keys move the slider by 50 and then go through onSliderChanged, as a drag would.
    // That stores the volume in the config, sends it to the player and ends an active mute.
    MapCommand(ID_KEY_VOLUME_UP, [this] { onVolumeStep(50); });
    MapCommand(ID_KEY_VOLUME_DOWN, [this] { onVolumeStep(-50); });

    // The menu items greyed as their buttons are, and those with nothing behind them here.
    for (auto item :
         {std::pair{ID_MENU_PLAY, IDC_BTN_PLAY}, std::pair{ID_MENU_STOP, IDC_BTN_STOP},
          std::pair{ID_MENU_SNAP, IDC_BTN_SNAP}, std::pair{ID_MENU_SETTING, IDC_BTN_PROPERTY},
          std::pair{ID_MENU_SCHEDULE, IDC_BTN_PROPERTY}, std::pair{ID_MENU_OPEN_LOCAL_FILE, IDC_BTN_OPEN}})
        MapUpdateUI(item.first, [this, button = item.second](CCmdUI* ui) { ui->Enable(canPress(button)); });
    // Checked in every recording state, scheduled recordings included, not only while the button's
    // switch is on.
    MapUpdateUI(ID_MENU_RECORD, [this](CCmdUI* ui) {
        ui->Enable(canPress(IDC_BTN_RECORD));
        ui->SetCheck(IsRecordingState(app().m_uiState));
    });
    MapUpdateUI(ID_MENU_MUTE, [this](CCmdUI* ui) {
        ui->Enable(canPress(IDC_BTN_MUTE));
        ui->SetCheck(muted_);
    });
    MapUpdateUI(ID_MENU_TOPMOST, [this](CCmdUI* ui) { ui->SetCheck(app().m_config.m_topMost != 0); });
    MapUpdateUI(ID_MENU_OSD, [this](CCmdUI* ui) { ui->SetCheck(app().m_config.m_osdEnable != 0); });
    // These three items are always greyed; no command is mapped for them here.
    for (UINT id : {ID_MENU_UPDATE, ID_MENU_TRANFILE, ID_MENU_OPEN_BOX_FILE})
        MapUpdateUI(id, [](CCmdUI* ui) { ui->Enable(FALSE); });
    // Enabled only when the state allows choosing a source and no earlier request is still waiting
    // for the box's answer. onSelectSource sets pendingSource_, and the box's reply messages clear
    // it.
    for (UINT id = ID_MENU_SRC_TV; id <= ID_MENU_SRC_SV; ++id)
        MapUpdateUI(
            id, [this](CCmdUI* ui) { ui->Enable(SourceChoosable(app().m_uiState) && pendingSource_ < 0); });
    for (UINT id = ID_MENU_ASPECT_FREE; id <= ID_MENU_ASPECT_WS; ++id)
        MapUpdateUI(id, [this, id](CCmdUI* ui) {
            ui->SetCheck(aspect_ == static_cast<int>(id - ID_MENU_ASPECT_FREE));
        });
    for (UINT id = ID_MENU_SKIN_FIRST; id <= ID_MENU_SKIN_LAST; ++id)
        MapUpdateUI(id, [this, id](CCmdUI* ui) {
            ui->SetCheck(skinIndex_ == static_cast<int>(id - ID_MENU_SKIN_FIRST));
        });
}

// Reads WS_VISIBLE from the control's own style, so a button counts as shown even while the main
// window is hidden or minimized. An id with no control gives false.
bool KQ_UI_VeloqDlg::canPress(int id) const {
    const CWnd* control = GetDlgItem(id);
    return control && (control->GetStyle() & WS_VISIBLE) && control->IsWindowEnabled();
}

// The state table's cell for the property button must be shown and enabled, an opener with pages
// must exist, and the lock must not be 1.
bool KQ_UI_VeloqDlg::settingsAvailable() const {
    return ButtonCell(app().m_uiState, IDC_BTN_PROPERTY - kFirstMainButton) == Cell::ShownEnabled &&
           CanOpenSettings() && g_settingsButtonLock != 1;
}

// A value IsUiState rejects leaves both the stored state and the window's look unchanged.
void KQ_UI_VeloqDlg::setState(int state) {
    if (!IsUiState(state))
        return;
    app().m_uiState = state;
    ApplyUiState(0x1111);
}

std::wstring KQ_UI_VeloqDlg::mediaPath(const std::wstring& folder, const wchar_t* extension) const {
    // If the local time cannot be read, a zeroed tm is formatted instead. Two calls within the
    // same second give the same name.
    const std::tm local = platform::ToLocalTime(std::time(nullptr)).value_or(std::tm{});
    wchar_t name[64];
    std::wcsftime(name, 64, L"%Y%m%d_%H%M%S", &local);
    std::wstring path = folder;
    // A separator is added only to a non-empty folder that lacks one. An empty folder gives a bare
    // name, which resolves against the current directory.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    // The result is ignored: an existing folder just makes the call fail. Only the last level of
    // the path is created.
    CreateDirectoryW(folder.c_str(), nullptr);
    return path + name + extension;
}

// The close button (greyed while a login runs) and the window manager's close, which works in every
// state. A login still running (a relay attempt may take until its time-out) is left to end on its worker,
// which the login pane waits for when the program goes; its late result is dropped. The windows disappear
// at once.
void KQ_UI_VeloqDlg::onClose() {
    KQ_UI_VeloqApp& a = app();
    // The player and the box are stopped before any window hides, while the panes still exist for
    // endLink to reach.
    endLink();
    // Panes never created, or whose window is gone, are skipped.
    CWnd* panes[] = {a.m_pLoginDlg, a.m_pTvPane, a.m_pRemotePane, a.m_pSnapDlg, a.m_pFullScreenDlg};
    for (CWnd* pane : panes)
        if (pane && pane->m_hWnd)
            pane->ShowWindow(SW_HIDE);
    ShowWindow(SW_HIDE);
    // Only posts the quit; the message loop ends once it reaches it, after this handler returns.
    PostQuitMessage(0);
}

void KQ_UI_VeloqDlg::endLink() {
    KQ_UI_VeloqApp& a = app();
    if (a.m_pPlayer)
        a.m_pPlayer->Stop(1);
    if (a.m_pBoxClient && a.m_session.loggedIn)
        a.m_pBoxClient->Disconnect(0);
    // Cleared even without a box client. onSourceChanged and schedulePoll test this flag, so
    // anything that arrives later is ignored.
    a.m_session.loggedIn = 0;
    if (a.m_pLoginDlg)
        a.m_pLoginDlg->AbandonLogin();
}

// The windows stay as they are: the display they were on is gone.
void KQ_UI_VeloqDlg::onEndSession() {
    // The same teardown as onClose, but nothing is hidden and no quit is posted; EndServices
    // follows.
    endLink();
    app().EndServices();
}

void KQ_UI_VeloqDlg::onMaximize() {
    maximized_ = !maximized_;
    if (maximized_) {
        // The normal rectangle is saved before DockPanes resizes the window, so restoring returns
        // exactly here.
        GetWindowRect(&normalRect_);
        DockPanes(); // the work area, with room for the panes beside the window
    } else {
        ShowWindow(SW_RESTORE);
        SetWindowPos(nullptr, normalRect_.left, normalRect_.top, normalRect_.right - normalRect_.left,
                     normalRect_.bottom - normalRect_.top, SWP_NOZORDER);
    }
    maximize_.SetOn(maximized_);
    tips_.UpdateTipText(LoadLanguageString(maximized_ ? L"IDS_TIPS_RESTORE" : L"IDS_TIPS_MAXIMIZE"),
                        &maximize_);
}

void KQ_UI_VeloqDlg::onRecord() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    const int source = SourceOfState(state);
    // SourceOfState is negative outside the live and recording states, so the button does nothing
    // there.
    if (!a.m_pPlayer || source < 0)
        return;
    if (state == UI_STATE_TV_SCHEDULE_RECORD) {
        // Stopped by the user, a scheduled recording ends as at its time, without what was to follow it.
        scheduleAfterAction_ = 0;
        // An end tick of now makes the tick difference 0, not negative, so schedulePoll's end
        // branch runs at once.
        scheduleEndTick_ = GetTickCount();
        schedulePoll();
        return;
    }
    if (IsRecordingState(state)) {
        // The switch and the state change only when the player accepts the stop. On failure the
        // window stays in its recording state.
        if (SUCCEEDED(a.m_pPlayer->SetRecord(0, L""))) {
            RemoveEmptyRecordings(recordingPath_);
            record_.SetOn(false);
            time_.Reset();
            setState(LiveStateOf(source));
        }
    } else if (startRecording()) {
        record_.SetOn(true);
        time_.Reset();
        time_.StartClock();
        setState(RecordStateOf(source));
    }
    // The tooltip follows the switch rather than the outcome, so after a failure it still matches
    // the unchanged switch.
    tips_.UpdateTipText(LoadLanguageString(record_.IsOn() ? L"IDS_TIPS_RECORD_STOP" : L"IDS_TIPS_RECORD"),
                        &record_);
}

// A recording begins only where there is room for it: a full disk gets no file at all. A file the start
// made without a picture in it (the first pictures never came) goes again.
bool KQ_UI_VeloqDlg::startRecording() {
    KQ_UI_VeloqApp& a = app();
    // The name is taken before the room check. recordingPath_ changes only on success, so a failed
    // start keeps the previous path for RemoveEmptyRecordings.
    const std::wstring path = mediaPath(a.m_config.m_recordPath, L".mp4");
    if (!RecordFolderHasRoom(a.m_config.m_recordPath)) {
        MessageBox(L"No enough space!", L"Solvane Play", MB_ICONINFORMATION);
        return false;
    }
    if (FAILED(a.m_pPlayer->SetRecord(1, path))) {
        // A start the player refused may still have left an empty file behind; it is removed here.
        RemoveEmptyRecordings(path);
        return false;
    }
    recordingPath_ = path;
    return true;
}

void KQ_UI_VeloqDlg::onSnapshot() {
    KQ_UI_VeloqApp& a = app();
    if (!a.m_pPlayer)
        return;
    const std::wstring path =
        mediaPath(a.m_config.m_snapPath, a.m_config.m_snapFormat == 0 ? L".bmp" : L".jpg");
    // The snapshot pane hears of the file only when the player reports success.
    if (SUCCEEDED(a.m_pPlayer->Snapshot(path)) && a.m_pSnapDlg)
        a.m_pSnapDlg->AddSnapshot(path);
}

void KQ_UI_VeloqDlg::onOpen() {
    RECT r;
    Button(IDC_BTN_OPEN).GetWindowRect(&r);
    if (CMenu* files = fileMenu_.GetSubMenu(0))
        files->TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, this);
}

void KQ_UI_VeloqDlg::onOpenLocalFile() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    // Checks the state table's cell directly instead of canPress, so a keyboard route cannot open
    // files while the table hides the button.
    if (!a.m_pPlayer || ButtonCell(state, IDC_BTN_OPEN - kFirstMainButton) != Cell::ShownEnabled)
        return;
    const std::wstring path = GetOpenFilePath(this, LoadLanguageString(L"KQ_S_MENU_OPENLOCALFILE"),
                                              a.m_config.m_recordPath, L"MP4 (*.mp4);;*");
    if (path.empty())
        return;
    // Taken from the state before the file. Live states and the "_L" file states count, so opening
    // another file while in UI_STATE_FILE_PLAY_L keeps the "_L" variant.
    const bool fromLive = IsLiveState(state) || (IsFileState(state) && state >= UI_STATE_FILE_PLAY_L);
    const HRESULT hr = a.m_pPlayer->PlayFile(path);
    if (FAILED(hr)) {
        // The state from before the call is passed on, so fileFailed can tell where to return.
        fileFailed(path, hr, state); // the player has let go of what it showed
        return;
    }
    playingFile_ = path;
    // Shows only the part after the last slash or backslash. With neither, npos + 1 wraps to 0 and
    // the whole path shows.
    SetStatusText(path.substr(path.find_last_of(L"\\/") + 1));
    time_.Reset();
    fileSlider_.SetPos(0);
    setState(FileStateFor(UI_STATE_FILE_PLAY, fromLive));
}

void KQ_UI_VeloqDlg::fileFailed(const std::wstring& path, HRESULT played, int state) {
    KQ_UI_VeloqApp& a = app();
    // The message is built first and shown last, so the window already shows its new state behind
    // the dialog.
    const std::wstring message = FileFailureMessage(path, played);
    if (IsLiveState(state) || (IsFileState(state) && state >= UI_STATE_FILE_PLAY_L)) {
        // From live view the player shows no file to stop; from an "_L" file state the file is
        // stopped before live view restarts.
        if (IsFileState(state))
            a.m_pPlayer->Stop(0);
        returnToLive();
    } else if (IsFileState(state)) {
        a.m_pPlayer->Stop(0);
        KillTimer(kPositionTimer);
        time_.Reset();
        fileSlider_.SetPos(0);
        SetStatusText(L"");
        // A file opened from idle falls back to the initial state. A state that is neither live
        // nor file changes nothing, but the message still shows.
        setState(UI_STATE_INIT);
    }
    MessageBox(message, L"Solvane Player", MB_ICONINFORMATION);
}

void KQ_UI_VeloqDlg::onMenuButton() {
    RECT r;
    Button(IDC_BTN_MTS).GetWindowRect(&r);
    // Opens the same context menu as a right-click, placed under the menu button.
    OnContextMenu(this, POINT{r.left, r.bottom});
}

bool KQ_UI_VeloqDlg::CanOpenSettings() const {
    const KQ_UI_VeloqApp& a = app();
    return a.m_services.openSettings && !SettingsPagesOf(a.m_uiState).empty();
}

void KQ_UI_VeloqDlg::OpenSettings(SettingsPage first) {
    if (!CanOpenSettings())
        return;
    // Cleared before opening. schedulePoll posts to this handle while it is set, so a stale handle
    // from an earlier sheet is never used.
    g_settingsSheetWnd = nullptr;
    // A negative index, meaning the page is not offered in this state, is raised to 0, the first
    // tab.
    app().m_services.openSettings(this, std::max(0, SettingsPageIndex(app().m_uiState, first)));
}

void KQ_UI_VeloqDlg::onSettings() {
    OpenSettings(SettingsPage::Channel);
}

void KQ_UI_VeloqDlg::onSchedule() {
    OpenSettings(SettingsPage::Schedule);
}

void KQ_UI_VeloqDlg::onLoginPane() {
    KQ_UI_VeloqApp& a = app();
    if (!a.m_pLoginDlg || !a.m_pLoginDlg->m_hWnd)
        return;
    // Toggles from the pane's real visibility rather than the flag, so the two cannot drift apart.
    loginPaneShown_ = !a.m_pLoginDlg->IsWindowVisible();
    if (loginPaneShown_) {
        // Docked before it is shown, so it appears in place. SW_SHOWNA leaves the focus on the
        // main window.
        DockPanes();
        a.m_pLoginDlg->ShowWindow(SW_SHOWNA);
    } else {
        a.m_pLoginDlg->ShowWindow(SW_HIDE);
    }
}

void KQ_UI_VeloqDlg::onMute() {
    KQ_UI_VeloqApp& a = app();
    muted_ = !muted_;
    mute_.SetOn(muted_);
    if (a.m_pPlayer)
        a.m_pPlayer->SetVolume(muted_ ? 1 : 0, std::clamp(a.m_config.m_volume, 0, 1000));
}

// In a live state the button steps to the next source; after a file opened from live view it goes back
// to live view.
void KQ_UI_VeloqDlg::onSourceButton() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (IsFileState(state) && state >= UI_STATE_FILE_PLAY_L) {
        if (!a.m_pPlayer)
            return;
        a.m_pPlayer->Stop(0);
        SetStatusText(L"");
        // The status line is cleared first; returnToLive then writes the source's name into the
        // picture.
        returnToLive();
        return;
    }
    const int source = SourceOfState(state);
    if (source >= 0)
        onSelectSource((source + 1) % 3);
}

void KQ_UI_VeloqDlg::returnToLive() {
    KQ_UI_VeloqApp& a = app();
    KillTimer(kPositionTimer);
    time_.Reset();
    fileSlider_.SetPos(0);
    video_.Clear(); // the file's last picture goes; the live one follows when the box's stream has come
    // A missing player counts as a failed start and takes the same error and logout path.
    const HRESULT hr = a.m_pPlayer ? a.m_pPlayer->StartLive() : E_FAIL;
    if (FAILED(hr)) {
        KQ_UI_ErrorInfoDlg error(this, static_cast<int>(hr));
        error.DoModal();
        if (KQ_UI_CLoginDialog* login = a.m_pLoginDlg; login && login->m_hWnd) {
            if (login->IsLoggedIn())
                login->OnLoginButton(); // logs out
            SetLoginPaneShown(true);
            login->ShowWindow(SW_SHOWNA);
        }
        return;
    }
    const int index = a.m_session.sourceIndex;
    a.m_pPlayer->ReplaceInfoText(SourceName(index));
    const auto& channels = a.m_config.m_channelTable;
    const int channel = a.m_session.curChannelIndex;
    // The channel name shows only on the tuner, and only when the current index lies inside the
    // channel table.
    if (index == kSourceTv && channel >= 0 && static_cast<std::size_t>(channel) < channels.size())
        a.m_pPlayer->ShowInfoText(channels[static_cast<std::size_t>(channel)].name, false);
    setState(LiveStateOf(index));
}

void KQ_UI_VeloqDlg::onSelectSource(int index) {
    KQ_UI_VeloqApp& a = app();
    if (!a.m_pBoxClient || !IsLiveState(a.m_uiState) || IsRecordingState(a.m_uiState) || index < 0 ||
        index > 2)
        return;
    // Only a request is sent. The pending index and the greyed button wait for the box's
    // source-changed or source-failed message. If the send fails, nothing changes.
    if (a.m_pBoxClient->SendSetSource(m_hWnd, SourceLetter(index))) {
        pendingSource_ = index;
        source_.EnableWindow(FALSE);
    }
}

void KQ_UI_VeloqDlg::onPlay() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (!a.m_pPlayer || !IsFileState(state) || FAILED(a.m_pPlayer->Play()))
        return;
    // The state moves only when the player accepts the call, and the "_L" flag carries over from
    // the current state.
    setState(FileStateFor(UI_STATE_FILE_PLAY, state >= UI_STATE_FILE_PLAY_L));
}

void KQ_UI_VeloqDlg::onPause() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (!a.m_pPlayer || !IsFileState(state) || FAILED(a.m_pPlayer->Pause()))
        return;
    setState(FileStateFor(UI_STATE_FILE_PAUSE, state >= UI_STATE_FILE_PLAY_L));
}

void KQ_UI_VeloqDlg::onStopFile() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (!a.m_pPlayer || !IsFileState(state))
        return;
    // The stop's result is not checked; the clock and slider go back to zero either way.
    a.m_pPlayer->StopPlayback();
    time_.Reset();
    fileSlider_.SetPos(0);
    setState(FileStateFor(UI_STATE_FILE_STOP, state >= UI_STATE_FILE_PLAY_L));
}

void KQ_UI_VeloqDlg::onForward() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (!a.m_pPlayer || !IsFileState(state) || FAILED(a.m_pPlayer->FastForward()))
        return;
    setState(FileStateFor(UI_STATE_FILE_FOREWARD, state >= UI_STATE_FILE_PLAY_L));
}

void KQ_UI_VeloqDlg::onBackward() {
    KQ_UI_VeloqApp& a = app();
    const int state = a.m_uiState;
    if (!a.m_pPlayer || !IsFileState(state) || FAILED(a.m_pPlayer->Rewind()))
        return;
    setState(FileStateFor(UI_STATE_FILE_BACKWRAD, state >= UI_STATE_FILE_PLAY_L));
}

void KQ_UI_VeloqDlg::onAspect(int mode) {
    aspect_ = mode;
    if (app().m_pPlayer)
        app().m_pPlayer->SetAspect(mode == 2 ? 1 : 0);
}

void KQ_UI_VeloqDlg::onTopMost() {
    KQ_AppConfig& c = app().m_config;
    c.m_topMost = c.m_topMost ? 0 : 1;
    // The config flag is flipped first, and the window's z-order is then set from it.
    SetTopMost(c.m_topMost != 0);
}

void KQ_UI_VeloqDlg::onOsd() {
    KQ_AppConfig& c = app().m_config;
    c.m_osdEnable = c.m_osdEnable ? 0 : 1;
}

void KQ_UI_VeloqDlg::onSkin(int number) {
    number = ClampSkinNumber(number);
    // The number is clamped first, and choosing the skin already in use reloads nothing.
    if (number == skinIndex_)
        return;
    skinIndex_ = number;
    // The choice is written to the profile file under the Setup folder, relative to the current
    // directory.
    WritePrivateProfileStringW(L"Skin", L"value", std::to_wstring(number).c_str(), L".\\Setup\\property.ini");
    // The old skin's bitmaps are freed before LoadSkin reads the new ones. Each pane then lays
    // itself out again for the new skin.
    FreeSkinBitmaps(app().m_skin);
    LoadSkin(SkinPath(number), true);
    KQ_UI_VeloqApp& a = app();
    if (a.m_pLoginDlg)
        a.m_pLoginDlg->ApplySkinLayout();
    if (a.m_pTvPane)
        a.m_pTvPane->ApplySkinLayout();
    if (a.m_pRemotePane)
        a.m_pRemotePane->ApplySkinLayout();
}

void KQ_UI_VeloqDlg::onLanguage(UINT id) {
    CMenu* main = popup_.GetSubMenu(0);
    CMenu* languages = main ? main->GetSubMenu(kPopupLanguagePosition) : nullptr;
    if (!languages)
        return;
    // The language index is the id's offset from the first language item, stored both globally and
    // in the config.
    g_languageIndex = static_cast<int>(id - kLanguageMenuFirst);
    app().m_config.m_language = g_languageIndex;
    languages->GetMenuString(id, g_languageName, MF_BYCOMMAND);
    // Works like a radio group: exactly the chosen item is checked, and every other item is
    // unchecked.
    for (UINT i = 0; i < languages->GetMenuItemCount(); ++i) {
        const UINT item = languages->GetMenuItemID(static_cast<int>(i));
        languages->CheckMenuItem(item, MF_BYCOMMAND | (item == id ? MF_CHECKED : MF_UNCHECKED));
    }
    setToolTips();
    RelabelMenus();
    if (KQ_UI_CLoginDialog* login = app().m_pLoginDlg; login && login->m_hWnd) {
        // SendMessage is synchronous, so the login pane has its new texts before it is invalidated
        // and repainted.
        login->SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);
        login->Invalidate();
    }
    // The other windows that show texts of their own, and the toolkit's texts (its file dialog).
    KQ_UI_VeloqApp& a = app();
    for (CWnd* window : {static_cast<CWnd*>(a.m_pTvPane), static_cast<CWnd*>(a.m_pRemotePane),
                         static_cast<CWnd*>(a.m_pSnapDlg)})
        if (window && window->m_hWnd)
            window->SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);
    platform::mfc::SetToolkitLanguage(LoadLanguageString(L"KQ_S_TOOLKIT_LOCALE"));
}

void KQ_UI_VeloqDlg::RebuildChannelMenu() {
    CMenu* main = popup_.GetSubMenu(0);
    CMenu* channels = main ? main->GetSubMenu(kPopupChannelsPosition) : nullptr;
    if (!channels)
        return;
    // All items are removed before rebuilding, so item i always matches table entry i. onChannel
    // relies on that offset.
    while (channels->GetMenuItemCount() > 0)
        channels->DeleteMenu(0, MF_BYPOSITION);
    const auto& table = app().m_config.m_channelTable;
    const std::size_t count =
        std::min<std::size_t>(table.size(), ID_MENU_CHANNEL_LAST - ID_MENU_CHANNEL_FIRST + 1);
    for (std::size_t i = 0; i < count; ++i)
        channels->AppendMenu(MF_STRING, ID_MENU_CHANNEL_FIRST + i,
                             std::to_wstring(table[i].channel) + L"  " + table[i].name);
    if (count == 0)
        channels->AppendMenu(MF_STRING | MF_GRAYED, ID_MENU_CHANNEL_NONE, L"-");
}

void KQ_UI_VeloqDlg::onChannel(UINT id) {
    if (KQ_UI_TVPaneDlg* tv = app().m_pTvPane)
        tv->SelectChannelIndex(static_cast<int>(id - ID_MENU_CHANNEL_FIRST));
}

void KQ_UI_VeloqDlg::onChannelStep(int step) {
    if (KQ_UI_TVPaneDlg* tv = app().m_pTvPane)
        tv->StepChannel(step);
}

void KQ_UI_VeloqDlg::onVolumeStep(int step) {
    volume_.SetPos(volume_.GetPos() + step);
    onSliderChanged(IDC_SLIDER_VOLUME);
}

void KQ_UI_VeloqDlg::onFullScreen() {
    KQ_UI_VeloqApp& a = app();
    // Full screen only takes the video box while live view or a file state is active and the
    // full-screen window exists.
    if (a.m_pFullScreenDlg && a.m_pFullScreenDlg->m_hWnd &&
        (IsLiveState(a.m_uiState) || IsFileState(a.m_uiState)))
        a.m_pFullScreenDlg->Enter(video_);
}
