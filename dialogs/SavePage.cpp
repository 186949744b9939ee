/*
 * The Save tab of the settings sheet. It shows the snapshot and recording folders from the app
 * config in the system's path form, and a list of languages. A change in the language list
 * switches the language at once. On OK it checks both folders and only then writes them, with the
 * language, to the config. Confirm also works when the page was never opened: it then checks the
 * stored paths and saves nothing.
 */
#include "dialogs/SavePage.h"

#include "app/Language.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "dialogs/SetSheet.h"
#include "platform/win32/Paths.h"

namespace {

constexpr TextKey kTexts[] = {
    {IDC_SAVE_SNAP_LABEL, L"KQ_S_SAVE_SNAP_PATH"},
    {IDC_SAVE_RECORD_LABEL, L"KQ_S_SAVE_RECORD_PATH"},
    {IDC_SAVE_LANGUAGE_LABEL, L"KQ_S_SAVE_LANGUAGE"},
};

// An empty path fails before the attribute test. A path naming a file fails because the directory
// bit is missing, and a path that does not exist fails with INVALID_FILE_ATTRIBUTES.
bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

const DialogTemplate& KQ_UI_Save_Page::Template() {
    static const DialogTemplate t = [] {
        const DWORD edit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
        return PageTemplate(3002, L"Save",
                            {
                                Control(L"Static", IDC_SAVE_SNAP_LABEL, 7, 9, 356, 10, WS_VISIBLE),
                                Control(L"Edit", IDC_SAVE_SNAP, 7, 21, 356, 13, edit),
                                Control(L"Static", IDC_SAVE_RECORD_LABEL, 7, 43, 356, 10, WS_VISIBLE),
                                Control(L"Edit", IDC_SAVE_RECORD, 7, 55, 356, 13, edit),
                                Control(L"Static", IDC_SAVE_LANGUAGE_LABEL, 7, 79, 120, 10, WS_VISIBLE),
                                Control(L"ComboBox", IDC_SAVE_LANGUAGE, 130, 77, 120, 14,
                                        WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST),
                            });
    }();
    return t;
}

KQ_UI_Save_Page::KQ_UI_Save_Page() : KQ_UI_SettingsPage(Template(), L"KQ_S_SET_SAVE_TITLE") {
    MapNotify(IDC_SAVE_LANGUAGE, CBN_SELCHANGE, [this] { onLanguage(); });
}

BOOL KQ_UI_Save_Page::OnInitDialog() {
    KQ_UI_SettingsPage::OnInitDialog();
    const KQ_AppConfig& c = app().m_config;
    // In the system's own form: the code's backslashes are no separators a user here types.
    GetDlgItem(IDC_SAVE_SNAP)->SetWindowText(platform::NativePath(c.m_snapPath).wstring());
    GetDlgItem(IDC_SAVE_RECORD)->SetWindowText(platform::NativePath(c.m_recordPath).wstring());
    auto* languages = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_LANGUAGE));
    for (const std::wstring& name : LanguageNames())
        languages->AddString(name);
    // Items are added in the order LanguageNames gives them, so the current language index selects
    // its own entry.
    languages->SetCurSel(g_languageIndex);
    return TRUE;
}

BOOL KQ_UI_Save_Page::OnSetActive() {
    setTexts();
    return KQ_UI_SettingsPage::OnSetActive();
}

void KQ_UI_Save_Page::setTexts() {
    ApplyTexts(*this, kTexts);
    SetOwnTitle();
}

void KQ_UI_Save_Page::onLanguage() {
    const int index = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_LANGUAGE))->GetCurSel();
    // CB_ERR (-1, nothing picked) and picking the language already in use change nothing.
    if (index < 0 || index == g_languageIndex)
        return;
    // The main window's language command: the language, its menus and tooltips, and the login pane.
    if (KQ_UI_VeloqDlg* main = app().m_pMainDlg; main && main->m_hWnd) {
        // The command id is the first language menu id plus the index: index 2 sends
        // kLanguageMenuFirst + 2, as the main window's own menu would.
        main->SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst + index, 0), 0);
    } else {
        // Without a live main window only the global index and the config value change; no menus
        // or panes are relabelled.
        g_languageIndex = index;
        app().m_config.m_language = index;
    }
    setTexts();
    if (KQ_UI_Set_Sheet* s = sheet())
        s->Relabel(); // its title, its buttons and the other tabs at once
}

void KQ_UI_Save_Page::OnOK() {
    if (KQ_UI_Set_Sheet* s = sheet())
        Confirm(*s);
}

void KQ_UI_Save_Page::Confirm(KQ_UI_Set_Sheet& s) {
    KQ_AppConfig& c = app().m_config;
    // Each entry pairs an edit control, the path to check and the message key shown when it fails.
    // Without a page window the stored config paths are checked instead of the edit texts.
    const struct {
        int id;
        std::wstring path;
        const wchar_t* key;
    } folders[] = {
        {IDC_SAVE_SNAP, m_hWnd ? GetDlgItem(IDC_SAVE_SNAP)->GetWindowText() : c.m_snapPath,
         L"KQ_S_SET_INVALID_SNAP_PATH"},
        {IDC_SAVE_RECORD, m_hWnd ? GetDlgItem(IDC_SAVE_RECORD)->GetWindowText() : c.m_recordPath,
         L"KQ_S_SET_INVALID_RECORD_PATH"},
    };
    // The first path that is not an existing folder stops the loop: the sheet is told not to
    // close, this tab is brought to the front and its message shown, and the second path is not
    // checked.
    for (const auto& f : folders) {
        if (isFolder(f.path))
            continue;
        s.m_mayClose = 0;
        s.SetActivePage(this);
        KeyMessage(m_hWnd ? static_cast<CWnd&>(*this) : s, f.key, L"Solvane", MB_ICONINFORMATION);
        // Focus goes to the failing edit only when the page has a window; otherwise the message is
        // parented to the sheet.
        if (m_hWnd)
            GetDlgItem(f.id)->SetFocus();
        return;
    }
    // The sheet may close only after both folders passed.
    s.m_mayClose = 1;
    if (!m_hWnd)
        return; // nothing changed here
    c.m_snapPath = folders[0].path;
    c.m_recordPath = folders[1].path;
    // onLanguage has already set g_languageIndex, so the config takes the language shown at OK
    // time.
    c.m_language = g_languageIndex;
    c.Save();
}
