/*
 * Modal dialog that asks for the name of a new IR profile. OnOK checks, in order, that the name is
 * not empty, that the store has no profile of that name, and that the box can take every
 * character. The first failed check shows its message and keeps the dialog open; otherwise the
 * name is kept and the dialog ends with IDOK, and the caller reads it through Name().
 */
#include "dialogs/NewProfileDialog.h"

#include "app/BoxText.h"
#include "app/Language.h"
#include "dialogs/SettingsPage.h"
#include "platform/mfc/Controls.h"
#include "records/IrProfileStore.h"

namespace {

constexpr TextKey kTexts[] = {
    {IDC_NP_LABEL, L"KQ_S_IR_NEW_NAME"}, {IDOK, L"KQ_S_SET_OK"}, {IDCANCEL, L"IDS_CANCEL"}};

} // namespace

const DialogTemplate& KQ_UI_NewProfileDialog::Template() {
    static const DialogTemplate t = [] {
        const DWORD tab = WS_VISIBLE | WS_TABSTOP;
        return DialogBoxTemplate(196, L"New profile", 220, 70,
                                 {
                                     Control(L"Static", IDC_NP_LABEL, 7, 9, 206, 10, WS_VISIBLE),
                                     Control(L"Edit", IDC_NP_NAME, 7, 22, 206, 13, tab | ES_AUTOHSCROLL),
                                     Control(L"Button", IDOK, 74, 47, 66, 15, tab | BS_DEFPUSHBUTTON),
                                     Control(L"Button", IDCANCEL, 147, 47, 66, 15, tab),
                                 });
    }();
    return t;
}

KQ_UI_NewProfileDialog::KQ_UI_NewProfileDialog(CWnd* parent) : CDialog(Template(), parent) {}

BOOL KQ_UI_NewProfileDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(LoadLanguageString(L"KQ_S_IR_NEW_TITLE"));
    ApplyTexts(*this, kTexts);
    // Typing is capped at kProfileNameCharacters (32), so the box's length limit is enforced as
    // the name is entered.
    static_cast<CEdit*>(GetDlgItem(IDC_NP_NAME))->LimitText(kProfileNameCharacters);
    GetDlgItem(IDC_NP_NAME)->SetFocus();
    return TRUE;
}

void KQ_UI_NewProfileDialog::OnOK() {
    const std::wstring name = GetDlgItem(IDC_NP_NAME)->GetWindowText();
    if (name.empty()) {
        KeyMessage(*this, L"KQ_S_IR_NAME_EMPTY", L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    if (g_irProfileStore.HasProfile(name)) {
        KeyMessage(*this, L"KQ_S_IR_NAME_EXISTS", L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    // The name goes to the box with every learning and key request, and in the profiles sent to it.
    if (const std::wstring lacked = CharacterBoxLacks(name); !lacked.empty()) {
        // The characters the box lacks are inserted into the message.
        MessageBox(TextNaming(L"KQ_S_IR_NAME_CHARACTER", lacked), L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    // Set only on success, so Name() stays empty after a cancel.
    name_ = name;
    EndDialog(IDOK);
}
