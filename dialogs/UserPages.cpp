/*
 * Defines two settings pages, each built from a dialog template made in code: one shows the box id
 * and the user record's text2, the other changes the password. onChange checks the fields locally
 * and then asks the box client to change the password, naming this page's window. The reply comes
 * back as WM_BOX_PASSWORD_CHANGED or WM_BOX_PASSWORD_CHANGE_FAILED. pending_ carries the new
 * password from the request to the reply: success stores it in the record and the login pane, and
 * failure drops it. Both pages set their texts and their tab title each time they become active.
 */
#include "dialogs/UserPages.h"

#include "app/Language.h"
#include "app/LoginDialog.h"
#include "app/Templates.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"

namespace {

constexpr TextKey kUserTexts[] = {{IDC_USR_SERIAL_LABEL, L"KQ_S_USER_SERIAL"},
                                  {IDC_USR_NAME_LABEL, L"KQ_S_USER_NAME"}};
constexpr TextKey kAccountTexts[] = {
    {IDC_ACC_USER_LABEL, L"KQ_S_USER_NAME"},
    {IDC_ACC_OLD_LABEL, L"KQ_S_ACCOUNT_OLD_PASSWORD"},
    {IDC_ACC_NEW_LABEL, L"KQ_S_ACCOUNT_NEW_PASSWORD"},
    {IDC_ACC_CONFIRM_LABEL, L"KQ_S_ACCOUNT_CONFIRM_PASSWORD"},
    {IDC_ACC_CHANGE, L"KQ_S_ACCOUNT_CHANGE"},
};

} // namespace

const DialogTemplate& KQ_UI_User_Page::Template() {
    // Built on the first call and reused by every later one.
    static const DialogTemplate t =
        PageTemplate(3006, L"User",
                     {
                         Control(L"Static", IDC_USR_SERIAL_LABEL, 7, 11, 130, 10, WS_VISIBLE),
                         Control(L"Static", IDC_USR_SERIAL, 140, 11, 223, 10, WS_VISIBLE),
                         Control(L"Static", IDC_USR_NAME_LABEL, 7, 29, 130, 10, WS_VISIBLE),
                         Control(L"Static", IDC_USR_NAME, 140, 29, 223, 10, WS_VISIBLE),
                     });
    return t;
}

KQ_UI_User_Page::KQ_UI_User_Page() : KQ_UI_SettingsPage(Template(), L"KQ_S_SET_L_USER_TITLE") {}

KQ_UI_User_Page::~KQ_UI_User_Page() {
    DestroyWindow();
}

BOOL KQ_UI_User_Page::OnInitDialog() {
    KQ_UI_SettingsPage::OnInitDialog();
    const KQ_UI_UserRecord& user = app().m_config.m_userRecord;
    GetDlgItem(IDC_USR_SERIAL)->SetWindowText(app().m_session.boxId); // not the address logged in to
    GetDlgItem(IDC_USR_NAME)->SetWindowText(user.text2);
    return TRUE;
}

BOOL KQ_UI_User_Page::OnSetActive() {
    // Texts are set on each activation, so a language change shows the next time the page is
    // shown; SetOwnTitle titles the active tab, which the sheet's retitle skips.
    ApplyTexts(*this, kUserTexts);
    SetOwnTitle();
    return KQ_UI_SettingsPage::OnSetActive();
}

const DialogTemplate& KQ_UI_MyAccount_Page::Template() {
    // Style for the three edits: visible, reachable by tab, masked input, and scrolling
    // horizontally past their width.
    const DWORD password = WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL;
    static const DialogTemplate t =
        PageTemplate(3007, L"My account",
                     {
                         Control(L"Static", IDC_ACC_USER_LABEL, 7, 11, 130, 10, WS_VISIBLE),
                         Control(L"Static", IDC_ACC_USER, 140, 11, 223, 10, WS_VISIBLE),
                         Control(L"Static", IDC_ACC_OLD_LABEL, 7, 31, 130, 10, WS_VISIBLE),
                         Control(L"Edit", IDC_ACC_OLD, 140, 29, 120, 13, password),
                         Control(L"Static", IDC_ACC_NEW_LABEL, 7, 51, 130, 10, WS_VISIBLE),
                         Control(L"Edit", IDC_ACC_NEW, 140, 49, 120, 13, password),
                         Control(L"Static", IDC_ACC_CONFIRM_LABEL, 7, 71, 130, 10, WS_VISIBLE),
                         Control(L"Edit", IDC_ACC_CONFIRM, 140, 69, 120, 13, password),
                         Control(L"Button", IDC_ACC_CHANGE, 140, 90, 120, 14, WS_VISIBLE | WS_TABSTOP),
                         Control(L"Static", IDC_ACC_STATUS, 7, 114, 356, 20, WS_VISIBLE),
                     });
    return t;
}

KQ_UI_MyAccount_Page::KQ_UI_MyAccount_Page() : KQ_UI_SettingsPage(Template(), L"KQ_S_SET_L_MYACOUNT_TITLE") {
    MapCommand(IDC_ACC_CHANGE, [this] { onChange(); });
    MapMessage(WM_BOX_PASSWORD_CHANGED, [this](WPARAM, LPARAM) { return onChanged(); });
    MapMessage(WM_BOX_PASSWORD_CHANGE_FAILED, [this](WPARAM, LPARAM) {
        // Clearing pending_ makes any later changed notice do nothing in onChanged.
        pending_.clear();
        KeyMessage(*this, L"KQ_S_ACCOUNT_CHANGE_FAILED", L"Solvane Player", MB_ICONINFORMATION);
        return LRESULT{0};
    });
}

KQ_UI_MyAccount_Page::~KQ_UI_MyAccount_Page() {
    DestroyWindow();
}

BOOL KQ_UI_MyAccount_Page::OnInitDialog() {
    KQ_UI_SettingsPage::OnInitDialog();
    GetDlgItem(IDC_ACC_USER)->SetWindowText(app().m_config.m_userRecord.text2);
    for (int id : {IDC_ACC_OLD, IDC_ACC_NEW, IDC_ACC_CONFIRM})
        static_cast<CEdit*>(GetDlgItem(id))->LimitText(16);
    return TRUE;
}

BOOL KQ_UI_MyAccount_Page::OnSetActive() {
    ApplyTexts(*this, kAccountTexts);
    SetOwnTitle();
    return KQ_UI_SettingsPage::OnSetActive();
}

void KQ_UI_MyAccount_Page::onChange() {
    const std::wstring user = app().m_config.m_userRecord.text2;
    const std::wstring old = GetDlgItem(IDC_ACC_OLD)->GetWindowText();
    const std::wstring fresh = GetDlgItem(IDC_ACC_NEW)->GetWindowText();
    // The confirm check runs first, so a mismatch is reported before any credential check.
    if (fresh != GetDlgItem(IDC_ACC_CONFIRM)->GetWindowText()) {
        KeyMessage(*this, L"KQ_S_ACCOUNT_MISMATCH", L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    InputError error;
    // The new password is checked before the old one, and the short-circuit leaves error
    // describing the first check that fails.
    if (!CheckCredentials(user, fresh, error) || !CheckCredentials(user, old, error)) {
        MessageBox(InputErrorText(error), error.caption, error.type);
        return;
    }
    BoxClientPort* box = app().m_pBoxClient;
    // A missing client, or one that will not start the change, gets the same message as a failure
    // reply.
    if (!box || !box->ChangePassword(m_hWnd, user, old, fresh)) {
        KeyMessage(*this, L"KQ_S_ACCOUNT_CHANGE_FAILED", L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    // Held until the reply arrives, while the status line shows that the change is under way.
    pending_ = fresh;
    GetDlgItem(IDC_ACC_STATUS)->SetWindowText(LoadLanguageString(L"KQ_S_ACCOUNT_CHANGING"));
}

// The next login needs the new password: the login pane and the remembered login get it.
LRESULT KQ_UI_MyAccount_Page::onChanged() {
    KQ_UI_VeloqApp& a = app();
    // An empty pending_ means no change is waiting, for example after a failure reply, so a stray
    // notice changes nothing.
    if (pending_.empty())
        return 0;
    // The new password goes into the record's text3 and is saved before the login pane is touched.
    a.m_config.m_userRecord.text3 = pending_;
    a.m_config.m_userRecord.Save();
    // The login field is set only when the login dialog exists and has a window.
    if (KQ_UI_CLoginDialog* login = a.m_pLoginDlg; login && login->m_hWnd)
        login->GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText(pending_);
    pending_.clear();
    // The password fields and the status line are emptied so no password stays on screen.
    for (int id : {IDC_ACC_OLD, IDC_ACC_NEW, IDC_ACC_CONFIRM})
        GetDlgItem(id)->SetWindowText(L"");
    GetDlgItem(IDC_ACC_STATUS)->SetWindowText(L"");
    KeyMessage(*this, L"KQ_S_ACCOUNT_CHANGED", L"Solvane Player", MB_ICONINFORMATION);
    return 0;
}
