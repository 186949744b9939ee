/*
 * The login pane reads a login by box ID, IP address or host name, with a user name and password,
 * and checks them. It gathers the login parameters on the UI thread and runs the box connection's
 * Login on a worker thread. The outcome arrives as posted messages (OK, failed, or asking to take
 * over the box), each handled on the UI thread after joining the worker. The UI state and status
 * text saved when a login starts come back if it fails; a successful login starts live view, opens
 * the login's profiles and saves the user record. The same button logs out.
 */
#include "app/LoginDialog.h"

#include "app/BoxText.h"
#include "app/ErrorInfoDlg.h"
#include "app/Language.h"
#include "app/Panes.h"
#include "app/Sources.h"
#include "app/Templates.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "config/LoginFolder.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Text.h"
#include "records/CountryScanRange.h"
#include "records/IrProfileSteps.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kProperty = L".\\Setup\\property.ini";
// Pixels of this colour in the pane's background bitmap are cut from the window region and drawn
// transparent through the layered-window colour key.
constexpr COLORREF kShapeKey = RGB(1, 254, 1);
// What the login frame holds of each text, in bytes of the box's code page.
constexpr std::size_t kUserBytes = 16;
constexpr std::size_t kPasswordBytes = 46;
// The limit the edit controls put on user name and password, in characters; the byte limits above
// are checked separately.
constexpr int kCredentialCharacters = 16;

// At most 511 characters; empty when the file, section or key is missing.
std::wstring readHistory(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    std::vector<wchar_t> buffer(512, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, key, L"", buffer.data(), 512, file.c_str());
    return std::wstring(buffer.data(), n);
}

void showError(CWnd* owner, const InputError& e) {
    owner->MessageBox(InputErrorText(e), e.caption, e.type);
}

} // namespace

std::wstring InputErrorText(const InputError& error) {
    // A literal error carries its text in key itself, as the IP address error does.
    if (error.literal)
        return error.key;
    return error.named.empty() ? LoadLanguageString(error.key) : TextNaming(error.key, error.named);
}

// Only ASCII digits and letters pass; an empty string passes too, so the length is checked by the
// caller.
bool IdAlnumCheck(const std::wstring& id) {
    for (wchar_t c : id)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')))
            return false;
    return true;
}

// Exactly ten characters, letters and digits only, and none of 0, 1, I, O, l or o: "ABC2345678"
// passes, while "ABC1234567" fails on the 1.
bool CheckBoxId(const std::wstring& id, InputError& error) {
    if (id.size() != 10) {
        error = {L"KQ_S_LOGIN_WRONG_SN_FORMAT", false, L"Error", MB_OK};
        return false;
    }
    if (!IdAlnumCheck(id) || id.find_first_of(L"01IOlo") != std::wstring::npos) {
        error = {L"KQ_S_ID_INVALID_ALPHA", false, L"Solvane Player", MB_ICONINFORMATION};
        return false;
    }
    return true;
}

bool IsBoxId(const std::wstring& id) {
    InputError unused;
    return CheckBoxId(id, unused);
}

// Rules are checked in order: character counts, then characters the code page lacks, then the byte
// length in that code page. The first message names the first rule broken.
bool CheckCredentials(const std::wstring& user, const std::wstring& password, InputError& error) {
    if (user.size() > kCredentialCharacters) {
        error = {L"KQ_S_LOGIN_WRONG_USERNAME_FORMAT", false, L"Error", MB_OK};
        return false;
    }
    if (password.size() > kCredentialCharacters) {
        error = {L"KQ_S_LOGIN_WRONG_PASSWORD_FORMAT", false, L"Error", MB_OK};
        return false;
    }
    if (std::wstring lacked = CharacterBoxLacks(user); !lacked.empty()) {
        error = {L"KQ_S_LOGIN_USERNAME_CHARACTER", false, L"Error", MB_OK, std::move(lacked)};
        return false;
    }
    if (std::wstring lacked = CharacterBoxLacks(password); !lacked.empty()) {
        error = {L"KQ_S_LOGIN_PASSWORD_CHARACTER", false, L"Error", MB_OK, std::move(lacked)};
        return false;
    }
    // Letters the box's code page writes with more than one byte take more room than they look.
    if (platform::ToLegacy(user).size() > kUserBytes) {
        // For example, a ten-character user name whose letters take two bytes each is 20 bytes and
        // fails here, though it passed the character limit.
        error = {L"KQ_S_LOGIN_USERNAME_TOO_LONG", false, L"Error", MB_OK};
        return false;
    }
    if (platform::ToLegacy(password).size() > kPasswordBytes) {
        error = {L"KQ_S_LOGIN_PASSWORD_TOO_LONG", false, L"Error", MB_OK};
        return false;
    }
    return true;
}

std::wstring DottedAddress(DWORD a) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

int RememberedLoginMode(const KQ_UI_UserRecord& record) {
    // An IP login keeps the address in value and its dotted form in text1; a host-name login keeps
    // the host in both text1 and text4; anything else counts as a box ID.
    if (record.value != 0 && record.text1 == DottedAddress(static_cast<DWORD>(record.value)))
        return LOGIN_MODE_IP;
    if (!record.text4.empty() && record.text1 == record.text4)
        return LOGIN_MODE_DDNS;
    return LOGIN_MODE_ID;
}

std::wstring LastRememberedBoxId(const KQ_UI_UserRecord& record) {
    // Walks from the end, so the ID latest in the list wins; entries that are addresses or host
    // names are skipped.
    for (auto it = record.loginIds.rbegin(); it != record.loginIds.rend(); ++it)
        if (IsBoxId(*it))
            return *it;
    return {};
}

KQ_UI_CLoginDialog::KQ_UI_CLoginDialog() : CDialog(LoginPaneTemplate()) {
    MapCommand(IDC_LOGIN_BUTTON, [this] { OnLoginButton(); });
    MapCommand(IDC_LOGIN_RADIO_ID, [this] { showOnly(IDC_LOGIN_ID); });
    MapCommand(IDC_LOGIN_RADIO_IP, [this] { showOnly(IDC_LOGIN_IP); });
    MapCommand(IDC_LOGIN_RADIO_DDNS, [this] { showOnly(IDC_LOGIN_HOST); });
    MapMessage(WM_UI_LANGUAGE_CHANGED, [this](WPARAM, LPARAM) {
        relabel();
        return LRESULT{0};
    });
    // Once abandoned_ is set, the box link's login results are dropped unhandled.
    MapMessage(WM_BOX_LOGIN_OK, [this](WPARAM w, LPARAM l) { return abandoned_ ? 0 : onLoginOk(w, l); });
    MapMessage(WM_BOX_LOGIN_FAILED,
               [this](WPARAM w, LPARAM l) { return abandoned_ ? 0 : onLoginFailed(w, l); });
    MapMessage(WM_BOX_LOGIN_CONFIRM, [this](WPARAM, LPARAM) { return abandoned_ ? 0 : onLoginConfirm(); });
    // Redraw is suspended from button down to button up, then the whole pane is repainted once.
    MapMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) {
        SetRedraw(FALSE);
        return LRESULT{0};
    });
    MapMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) {
        SetRedraw(TRUE);
        Invalidate();
        return LRESULT{0};
    });
    // The button is set on in every state except the initial one and the file playback states from
    // UI_STATE_FILE_PLAY to UI_STATE_FILE_BACKWRAD.
    MapUpdateUI(IDC_LOGIN_BUTTON, [this](CCmdUI*) {
        const int state = app().m_uiState;
        loginButton_.SetOn(
            !(state == UI_STATE_INIT || (state >= UI_STATE_FILE_PLAY && state <= UI_STATE_FILE_BACKWRAD)));
    });
    // These inputs are enabled on every update, whatever the state.
    for (UINT id : {IDC_LOGIN_ID, IDC_LOGIN_USER, IDC_LOGIN_PASSWORD, IDC_LOGIN_REMEMBER})
        MapUpdateUI(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

KQ_UI_CLoginDialog::~KQ_UI_CLoginDialog() {
    // The worker holds this pane's window handle, so it is joined before the window is destroyed.
    JoinWorker();
    DestroyWindow();
}

KQ_UI_VeloqApp& KQ_UI_CLoginDialog::app() const {
    return *VeloqApp();
}

void KQ_UI_CLoginDialog::JoinWorker() {
    // Joins only a thread not yet joined, so repeated calls do nothing.
    if (worker_.joinable())
        worker_.join();
}

BOOL KQ_UI_CLoginDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    KQ_UI_VeloqApp& a = app();
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_LOGIN_ID));
    // A box ID is ten characters.
    combo->LimitText(10);
    userLabel_.SubclassDlgItem(IDC_LOGIN_USER_LABEL, this);
    passwordLabel_.SubclassDlgItem(IDC_LOGIN_PASSWORD_LABEL, this);
    rememberLabel_.SubclassDlgItem(IDC_LOGIN_REMEMBER_LABEL, this);
    // Radio control IDs follow the mode numbers, so mode n uses IDC_LOGIN_RADIO_ID + n.
    for (int type = LOGIN_MODE_ID; type <= LOGIN_MODE_DDNS; ++type)
        LoginRadio(type).SubclassDlgItem(static_cast<UINT>(IDC_LOGIN_RADIO_ID + type), this);
    remember_.SubclassDlgItem(IDC_LOGIN_REMEMBER, this);
    // Sent rather than posted, so the title and labels are set before the pane shows.
    SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);

    ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
    const CBitmap& shape = a.m_skin.windows[kSkinLogin][kPicBackground];
    if (!shape.IsNull() && region_.CreateFromBitmap(shape, kShapeKey))
        SetWindowRgn(&region_, TRUE);
    ModifyStyleEx(0, WS_EX_LAYERED);
    // Colour-key mode (LWA_COLORKEY): the key colour shows through, and the alpha of 255 is not
    // applied.
    SetLayeredWindowAttributes(kShapeKey, 255, 0x1);

    loginButton_.SubclassDlgItem(IDC_LOGIN_BUTTON, this);
    ApplySkinLayout();
    tips_.Create(this);
    tips_.AddTool(&loginButton_, LoadLanguageString(L"IDS_TIPS_LOGIN"));
    tips_.AddTool(&remember_, LoadLanguageString(L"IDS_TIPS_REMEMBER"));
    tips_.Activate(TRUE);

    for (int id : {IDC_LOGIN_USER, IDC_LOGIN_PASSWORD})
        static_cast<CEdit*>(GetDlgItem(id))->LimitText(kCredentialCharacters);

    // The ID list offers box IDs only: the remembered logins by address or host name are not IDs.
    KQ_UI_UserRecord& record = a.m_config.m_userRecord;
    // Load returns 1 when a record was read; otherwise the ID list stays empty and nothing is
    // restored.
    const bool loaded = record.Load() == 1;
    if (loaded) {
        // FindString skips duplicates, and the ID of the last login is added if the list lacks it.
        for (const std::wstring& id : record.loginIds)
            if (IsBoxId(id) && combo->FindString(-1, id) == CB_ERR)
                combo->AddString(id);
        if (IsBoxId(record.text1) && combo->FindString(-1, record.text1) == CB_ERR)
            combo->AddString(record.text1);
    }
    LoginRadio(LOGIN_MODE_ID).Select();
    showOnly(IDC_LOGIN_ID);
    // Fields are filled from the record only when "Remember User" is enabled; otherwise the ID way
    // stays chosen with empty fields.
    if (GetPrivateProfileIntW(L"Remember User", L"Enable", 0, kProperty) != 0) {
        remember_.SetCheck(BST_CHECKED);
        if (loaded)
            restoreRemembered(record);
    } else {
        remember_.SetCheck(BST_UNCHECKED);
    }
    // The transform port is written back to the same file after a successful login.
    a.m_session.transformPort =
        static_cast<int>(GetPrivateProfileIntW(L"Transform Port", L"port", 0, kProperty));
    return TRUE;
}

// The remembered login comes back as it was made: its way (ID, IP, host name) chosen, each field with its
// own remembered value.
void KQ_UI_CLoginDialog::restoreRemembered(const KQ_UI_UserRecord& record) {
    // mode is 0 to 2 and indexes kControls in the same order as the radios.
    const int mode = RememberedLoginMode(record);
    // In ID mode the record's own ID shows; in the other modes the ID field gets the last
    // remembered box ID, so switching back to ID finds one.
    GetDlgItem(IDC_LOGIN_ID)
        ->SetWindowText(mode == LOGIN_MODE_ID && IsBoxId(record.text1) ? record.text1
                                                                       : LastRememberedBoxId(record));
    GetDlgItem(IDC_LOGIN_USER)->SetWindowText(record.text2);
    GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText(record.text3);
    // A zero address leaves the IP control blank.
    if (record.value != 0)
        static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_LOGIN_IP))->SetAddress(static_cast<DWORD>(record.value));
    GetDlgItem(IDC_LOGIN_HOST)->SetWindowText(record.text4);
    LoginRadio(mode).Select();
    static constexpr int kControls[3] = {IDC_LOGIN_ID, IDC_LOGIN_IP, IDC_LOGIN_HOST};
    showOnly(kControls[mode]);
}

void KQ_UI_CLoginDialog::ApplySkinLayout() {
    KQ_UI_VeloqApp& a = app();
    const SkinItemLayout& pane = a.m_config.m_skinWindows[kSkinLogin].layout;
    // Without a size in the skin layout, the pane keeps its template size and the button is placed
    // for 180 by 408.
    if (pane.cx > 0 && pane.cy > 0) {
        RECT r;
        GetWindowRect(&r);
        SetWindowPos(nullptr, r.left, r.top, pane.cx, pane.cy, SWP_NOZORDER | SWP_NOMOVE);
    }
    loginButton_.SetSkin(a.m_skin.windows[kSkinLogin], a.m_config.m_loginButton, pane.cx > 0 ? pane.cx : 180,
                         pane.cy > 0 ? pane.cy : 408);
    loginButton_.SetSecondFace(a.m_skin.ext[kExtLogin]);
    loginButton_.Place();
    // The region is rebuilt from the current skin's background, as in OnInitDialog.
    const CBitmap& shape = a.m_skin.windows[kSkinLogin][kPicBackground];
    if (!shape.IsNull() && region_.CreateFromBitmap(shape, kShapeKey))
        SetWindowRgn(&region_, TRUE);
    Invalidate();
}

void KQ_UI_CLoginDialog::relabel() {
    title_ = LoadLanguageString(L"KQ_S_LOGIN_TITLE");
    SetWindowText(title_);
    // The button carries both captions and shows the one that matches its on state.
    loginButton_.SetCaptions(LoadLanguageString(L"KQ_S_LOGIN_BUTTON_LOGIN"),
                             LoadLanguageString(L"KQ_S_LOGIN_BUTTON_LOGOUT"));
    Invalidate();
    userLabel_.SetWindowText(LoadLanguageString(L"KQ_S_LOGIN_USENAME"));
    passwordLabel_.SetWindowText(LoadLanguageString(L"KQ_S_LOGIN_PWD"));
    rememberLabel_.SetWindowText(LoadLanguageString(L"KQ_S_REM"));
    userLabel_.Invalidate();
    passwordLabel_.Invalidate();
    rememberLabel_.Invalidate();
}

void KQ_UI_CLoginDialog::showOnly(int id) {
    // SW_SHOWNA shows the chosen field without activating it.
    for (int control : {IDC_LOGIN_ID, IDC_LOGIN_IP, IDC_LOGIN_HOST})
        if (CWnd* w = GetDlgItem(control))
            w->ShowWindow(control == id ? SW_SHOWNA : SW_HIDE);
    Invalidate();
}

BOOL KQ_UI_CLoginDialog::OnEraseBkgnd(CDC* dc) {
    DrawPaneBackground(*dc, *this, app().m_skin.windows[kSkinLogin][kPicBackground], title_);
    // TRUE tells Windows the background is painted; the skin picture and title are drawn here.
    return TRUE;
}

BOOL KQ_UI_CLoginDialog::PreTranslateMessage(MSG* msg) {
    // Runs the update-UI handlers before each message, keeping the button's face and the inputs
    // current.
    UpdateDialogControls();
    // Enter acts as a press of the login button only while that button is enabled, and is
    // swallowed either way.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        if (loginButton_.IsWindowEnabled())
            OnLoginButton();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

bool KQ_UI_CLoginDialog::readInput(LoginInput& input) {
    InputError error;
    // g_loginMode follows the radio chosen.
    input.loginType = g_loginMode;
    switch (g_loginMode) {
    case LOGIN_MODE_ID: {
        const std::wstring id = GetDlgItem(IDC_LOGIN_ID)->GetWindowText();
        if (!CheckBoxId(id, error)) {
            showError(this, error);
            return false;
        }
        input.loginId = id;
        // The address given to Login is the ID's first six characters: "ABC2345678" gives
        // "ABC234".
        input.address = id.substr(0, 6);
        break;
    }
    case LOGIN_MODE_IP: {
        DWORD address = 0;
        // GetAddress returns how many of the four fields are filled, so a partial address is
        // refused.
        if (static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_LOGIN_IP))->GetAddress(address) != 4) {
            showError(this,
                      InputError{L"Enter IP Address Error!", true, L"Solvane Player", MB_ICONINFORMATION});
            return false;
        }
        input.ipAddress = address;
        input.address = input.loginId = DottedAddress(address);
        break;
    }
    default: {
        std::wstring host = GetDlgItem(IDC_LOGIN_HOST)->GetWindowText();
        // Host names are cut to 511 characters.
        if (host.size() > 511)
            host.resize(511);
        input.address = input.loginId = host;
        break;
    }
    }
    input.user = GetDlgItem(IDC_LOGIN_USER)->GetWindowText();
    input.password = GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText();
    // Credentials are checked after the address, so an address error shows first.
    if (!CheckCredentials(input.user, input.password, error)) {
        showError(this, error);
        return false;
    }
    return true;
}

void KQ_UI_CLoginDialog::loadChannelTable() {
    KQ_AppConfig& c = app().m_config;
    // Uses the history file of the login ID just stored in text1; when it names no table, the
    // channel table is emptied.
    const std::wstring history = GetLoginHistoryPath(c.m_userRecord.text1, g_userDataRoot);
    const std::wstring table = readHistory(history, L"Channel Table", L"Table");
    if (table.empty()) {
        c.m_channelTable.clear();
        return;
    }
    c.m_channelTablePath = table;
    c.LoadChannelTable(table);
}

void KQ_UI_CLoginDialog::OnLoginButton() {
    KQ_UI_VeloqApp& a = app();
    KQ_UI_VeloqDlg* main = a.m_pMainDlg;
    if (main) {
        main->ResetElapsedTime();
        main->ApplyUiState(0x1111);
    }
    // A press while logged in logs out; the elapsed time is reset in either case.
    if (loggedIn_ == 1) {
        logout();
        return;
    }
    LoginInput input;
    if (!readInput(input))
        return;
    KQ_AppConfig& c = a.m_config;
    // The record takes the new login before it succeeds, so loadChannelTable and the history
    // lookups below use it.
    c.m_userRecord.text1 = input.loginId;
    if (input.loginType == LOGIN_MODE_IP)
        c.m_userRecord.value = static_cast<std::int32_t>(input.ipAddress);
    else if (input.loginType == LOGIN_MODE_DDNS)
        c.m_userRecord.text4 = input.address;

    // Kept so it can be put back if this login fails.
    savedUiState_ = a.m_uiState;
    savedStatusText_ = main ? main->StatusLine().Text() : std::wstring();
    a.m_uiState = UI_STATE_LOGIN;
    if (main)
        main->ApplyUiState(0x111);
    loadChannelTable();

    // Everything the worker needs is read here, on the UI thread.
    int frequency = 0;
    // Stays -1, with frequency 0, unless the history's last channel is in the table; the first
    // matching entry wins.
    a.m_session.curChannelIndex = -1;
    if (!c.m_channelTable.empty()) {
        const std::wstring history = GetLoginHistoryPath(c.m_userRecord.text1, g_userDataRoot);
        const int last =
            static_cast<int>(GetPrivateProfileIntW(L"Last Channel", L"channel", 0, history.c_str()));
        for (std::size_t i = 0; i < c.m_channelTable.size(); ++i)
            if (c.m_channelTable[i].channel == last) {
                a.m_session.curChannelIndex = static_cast<int>(i);
                frequency = static_cast<int>(c.m_channelTable[i].frequency);
                break;
            }
    }
    // The country the box last confirmed, else the configured one: always a country of the table.
    int country = static_cast<int>(GetPrivateProfileIntW(L"Country", L"value", -1, kProperty));
    if (!FindCountry(country))
        country = FindCountry(c.m_countryId) ? c.m_countryId : CountryTable().front().country;
    std::int32_t low = 0, high = 0, tvSystem = 0;
    // Only the country's TV-system flag goes into the login; low and high are not used here.
    LookupCountryScanRange(country, &low, &high, &tvSystem);
    // params_ is kept for the repeat login after the box asks to take over.
    params_ = LoginParams{c.m_lastSource, frequency, country, tvSystem, input.loginType, 0};

    // Assigning to a joinable std::thread terminates the program, so any earlier worker is joined
    // first.
    JoinWorker();
    // Stays disabled until a result handler enables it again, which blocks a second login
    // meanwhile.
    loginButton_.EnableWindow(FALSE);
    BoxClientPort* box = a.m_pBoxClient;
    if (!box) {
        // Without a box connection the login fails through the same message path, with code 1.
        PostMessage(WM_BOX_LOGIN_FAILED, 1, 0);
        return;
    }
    // The worker gets copies of the input and parameters plus the window handle; the results come
    // back as messages to that window.
    worker_ = std::thread([box, hwnd = m_hWnd, input, params = params_] {
        box->Login(hwnd, input.address, input.user, input.password, params);
    });
}

void KQ_UI_CLoginDialog::logout() {
    KQ_UI_VeloqApp& a = app();
    KQ_UI_VeloqDlg* main = a.m_pMainDlg;
    // Side panes hide first, and a muted main window is unmuted by a simulated click on its mute
    // button.
    if (main && main->IsSidePaneShown())
        main->HideSidePanes();
    if (main && main->IsMuted())
        main->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BTN_MUTE, BN_CLICKED), 0);
    // A failure of the player or the box is only written to the error stream; the logout goes on.
    if (a.m_pPlayer && FAILED(a.m_pPlayer->Stop(1)))
        std::wcerr << L"Veloq: the player did not stop at logout\n";
    if (a.m_pBoxClient && !a.m_pBoxClient->Disconnect(0))
        std::wcerr << L"Veloq: the box did not disconnect at logout\n";
    if (a.m_pRemotePane)
        a.m_pRemotePane->LoginEnded();
    loggedIn_ = 0;
    a.m_session.loggedIn = 0;
    loginButton_.SetOn(false);
    a.m_uiState = UI_STATE_INIT;
    if (main) {
        main->ApplyUiState(0x1111);
        main->SetSourceIndicator(-1);
        main->EnableSourceButton(false); // nothing to switch until the next login
        main->SetStatusText(L"");        // "Device is connected" no longer
        main->VideoBox().Clear();
    }
    tips_.UpdateTipText(L"Login", &loginButton_);
    // The table is read again from the history at the next login.
    a.m_config.m_channelTable.clear();
}

void KQ_UI_CLoginDialog::LinkLost() {
    // Only a logged-in pane reacts: it logs out, docks the panes and shows itself again.
    if (loggedIn_ != 1)
        return;
    logout();
    if (KQ_UI_VeloqDlg* main = app().m_pMainDlg) {
        main->DockPanes();
        main->SetLoginPaneShown(true);
    }
    ShowWindow(SW_SHOWNA);
}

// Ends a login the box accepted but whose live view did not start. It disconnects, stops the
// player, restores the status text from before and enables the button again, going to the initial
// UI state rather than the saved one.
void KQ_UI_CLoginDialog::finishFailedStart() {
    KQ_UI_VeloqApp& a = app();
    if (a.m_pBoxClient)
        a.m_pBoxClient->Disconnect(0);
    if (a.m_pPlayer)
        a.m_pPlayer->Stop(1);
    a.m_session.loggedIn = 0;
    a.m_uiState = UI_STATE_INIT;
    if (KQ_UI_VeloqDlg* main = a.m_pMainDlg) {
        main->ApplyUiState(0x1111);
        main->EnableSourceButton(false);
        main->SetStatusText(savedStatusText_);
        if (main->IsSidePaneShown())
            main->HideSidePanes();
    }
    loginButton_.EnableWindow(TRUE);
}

LRESULT KQ_UI_CLoginDialog::onLoginOk(WPARAM boxRecord, LPARAM country) {
    // Joined first so the worker's thread object is free for the next login.
    JoinWorker();
    KQ_UI_VeloqApp& a = app();
    KQ_AppConfig& c = a.m_config;
    KQ_UI_VeloqDlg* main = a.m_pMainDlg;
    // The transform port read at start is saved only after a login succeeds.
    WritePrivateProfileStringW(L"Transform Port", L"port", std::to_wstring(a.m_session.transformPort).c_str(),
                               kProperty);
    if (main)
        main->SetSourceIndicator(-1);
    a.m_session.loggedIn = 1;
    a.m_session.scheduleStarted = 0;
    // The box's country, where it names one of the table; else the one the login sent stays. The page,
    // the scan and the next login take it from here.
    a.m_session.countryCode =
        FindCountry(static_cast<int>(country)) ? static_cast<int>(country) : params_.countryCode;
    // The chosen country becomes the configured one, and its scan range is looked up for the
    // channel scan.
    c.m_countryId = a.m_session.countryCode;
    LookupCountryScanRange(c.m_countryId, &c.m_scanLow, &c.m_scanHigh);
    // The box names itself in the reply (16 bytes, its code page); by ID, the ID typed is its name too.
    const auto* named = reinterpret_cast<const char*>(boxRecord);
    // The name may fill all 16 bytes without a terminator, and strnlen stops there. A null pointer
    // leaves the ID empty; in ID mode the typed ID then fills it.
    a.m_session.boxId =
        named ? platform::FromLegacy(std::string(named, ::strnlen(named, 16))) : std::wstring();
    if (a.m_session.boxId.empty() && params_.loginType == LOGIN_MODE_ID)
        a.m_session.boxId = c.m_userRecord.text1;
    WritePrivateProfileStringW(L"Country", L"value", std::to_wstring(a.m_session.countryCode).c_str(),
                               kProperty);
    if (main)
        main->RebuildChannelMenu();
    // The stream starts first; then the player takes the box's size class and standard and starts
    // live view.
    if (a.m_pBoxClient)
        a.m_pBoxClient->StartStream();

    HRESULT started = E_FAIL;
    if (a.m_pPlayer) {
        if (a.m_pBoxClient) {
            a.m_pPlayer->SetSizeClass(a.m_pBoxClient->CurrentSizeClass());
            a.m_pPlayer->SetStandard(a.m_pBoxClient->VideoStandard());
        }
        // The video and notify windows are set only while the player is in no mode.
        if (a.m_pPlayer->Mode() == PLAYER_MODE_NONE && main) {
            a.m_pPlayer->SetVideoWindow(main->VideoBox().m_hWnd);
            a.m_pPlayer->SetNotifyWindow(main->m_hWnd);
        }
        started = a.m_pPlayer->StartLive();
    }
    // A failed start shows the player's result in the error dialog, where SummaryKey finds it in
    // the player code table, and then undoes the login.
    if (FAILED(started)) {
        KQ_UI_ErrorInfoDlg error(main, static_cast<int>(started));
        error.DoModal();
        finishFailedStart();
        return 0;
    }
    loggedIn_ = 1;
    if (main) {
        main->RestoreDefaultSize();
        main->SetLoginPaneShown(false);
    }
    ShowWindow(SW_HIDE);
    const std::wstring& loginId = c.m_userRecord.text1;
    // The login's folder is created on first use, before its profiles are opened from it.
    if (GetLoginFolder(loginId, g_userDataRoot).empty())
        EnsureLoginFolder(loginId, g_userDataRoot);
    OpenLoginProfiles(g_irProfileStore, c.m_remoterMapping, loginId,
                      GetProfileArchivePath(loginId, g_userDataRoot),
                      GetLoginHistoryPath(loginId, g_userDataRoot));
    if (a.m_pRemotePane)
        a.m_pRemotePane->ShowKeyMap();

    int index = kSourceCv;
    // A remembered source code outside 0 to 2 falls back to CV and is reset to 0.
    const int code = c.m_lastSource;
    if (code >= 0 && code <= 2)
        index = SourceIndexOfCode(code);
    else
        c.m_lastSource = 0;
    a.m_session.sourceIndex = index;
    a.m_uiState = LiveStateOf(index);
    if (main)
        main->SetSourceIndicator(index);
    // Only a valid remembered code replaces the player's info text with the source's name.
    if (code >= 0 && code <= 2 && a.m_pPlayer)
        a.m_pPlayer->ReplaceInfoText(SourceName(index));
    if (index == kSourceTv) {
        // TV without channels asks whether to open the channel settings. With channels, the
        // remembered channel is shown, and its name is overlaid when the index is inside the
        // table.
        if (c.m_channelTable.empty()) {
            if (MessageBox(LoadLanguageString(L"KQ_S_CHNL_IS_EMPTY"), L"Solvane Player", MB_YESNO) == IDYES &&
                main)
                main->OpenSettings(SettingsPage::Channel);
        } else if (a.m_pTvPane) {
            a.m_pTvPane->ShowChannelIndex(a.m_session.curChannelIndex);
            const int i = a.m_session.curChannelIndex;
            if (i >= 0 && static_cast<std::size_t>(i) < c.m_channelTable.size() && a.m_pPlayer)
                a.m_pPlayer->ShowInfoText(c.m_channelTable[static_cast<std::size_t>(i)].name, false);
        }
    }
    if (main) {
        main->ApplyUiState(0x111);
        main->EnableSourceButton(true);
    }
    loginButton_.EnableWindow(TRUE);
    loginButton_.SetOn(true);

    // User name and password are saved after every successful login; the Remember flag only
    // decides whether they are restored at the next start.
    c.m_userRecord.text2 = GetDlgItem(IDC_LOGIN_USER)->GetWindowText();
    c.m_userRecord.text3 = GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText();
    c.m_userRecord.AddLoginId(c.m_userRecord.text1);
    WritePrivateProfileStringW(L"Remember User", L"Enable", remember_.GetCheck() == BST_CHECKED ? L"1" : L"0",
                               kProperty);
    c.m_userRecord.Save();
    // New box IDs join the drop-down list; addresses and host names do not.
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_LOGIN_ID));
        combo && IsBoxId(c.m_userRecord.text1) && combo->FindString(-1, c.m_userRecord.text1) == CB_ERR)
        combo->AddString(c.m_userRecord.text1);

    // The stored picture settings are sent to the box, and its answer goes to the main window.
    if (a.m_pBoxClient && main)
        a.m_pBoxClient->SendSetPicture(main->m_hWnd, static_cast<BYTE>(c.m_brightness),
                                       static_cast<BYTE>(c.m_contrast), static_cast<BYTE>(c.m_hue),
                                       static_cast<BYTE>(c.m_saturation));
    tips_.UpdateTipText(L"Logout", &loginButton_);
    if (main)
        main->SetFocus();
    return 0;
}

LRESULT KQ_UI_CLoginDialog::onLoginFailed(WPARAM code, LPARAM relayReport) {
    // The worker is joined and the control socket closed before the modal error dialog runs its
    // own message loop.
    JoinWorker();
    KQ_UI_VeloqApp& a = app();
    if (a.m_pBoxClient)
        a.m_pBoxClient->CloseControlSocket();
    // The status line no longer tells the stages of the login that failed, also while the error shows.
    if (KQ_UI_VeloqDlg* main = a.m_pMainDlg)
        main->SetStatusText(savedStatusText_);
    // The error is the end of this login: the pane takes the next one only once the user has answered it,
    // since the answer puts back the state from before this login (the error dialog holds only the main
    // window, not the pane).
    KQ_UI_ErrorInfoDlg error(a.m_pMainDlg, static_cast<int>(code), RelayReport::Unpack(relayReport));
    error.DoModal();
    // The state from before the login comes back only after the user answers the error.
    a.m_uiState = savedUiState_;
    if (KQ_UI_VeloqDlg* main = a.m_pMainDlg) {
        main->ApplyUiState(0x111);
        main->SetSourceIndicator(-1);
        main->SetStatusText(savedStatusText_);
    }
    loginButton_.EnableWindow(TRUE);
    UpdateDialogControls(); // the button's face follows the state put back: Login again
    return 0;
}

LRESULT KQ_UI_CLoginDialog::onLoginConfirm() {
    // Yes sends the login again with the confirmation value, from the UI thread through
    // RequestLogin, using the user name and password as the fields hold them now.
    JoinWorker();
    KQ_UI_VeloqApp& a = app();
    if (MessageBox(LoadLanguageString(L"KQ_LOGIN_MESSAGEBOX"), L"Solvane Player", MB_YESNO) == IDYES) {
        a.m_session.confirm = kLoginConfirmed;
        params_.confirm = kLoginConfirmed;
        const std::wstring user = GetDlgItem(IDC_LOGIN_USER)->GetWindowText();
        const std::wstring password = GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText();
        // A login that cannot be sent fails as the first would have (no answer would ever come).
        if (!a.m_pBoxClient || !a.m_pBoxClient->RequestLogin(m_hWnd, user, password, params_))
            PostMessage(WM_BOX_LOGIN_FAILED, 8, 0);
        return 0;
    }
    // No disconnects and returns to the initial state, not to the state saved when the login
    // started.
    a.m_session.confirm = 0;
    if (a.m_pBoxClient)
        a.m_pBoxClient->Disconnect(200);
    a.m_uiState = UI_STATE_INIT;
    if (KQ_UI_VeloqDlg* main = a.m_pMainDlg) {
        main->ApplyUiState(0x111);
        main->SetSourceIndicator(-1);
        main->SetStatusText(savedStatusText_);
    }
    loginButton_.EnableWindow(TRUE);
    UpdateDialogControls(); // the button's face follows the state put back: Login again
    return 0;
}
