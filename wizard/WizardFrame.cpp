/*
 * Builds the wizard sheet around one shared work object and its three pages, added in the order
 * login, network, dynamic DNS. Once the sheet's window exists, it puts the wizard buttons'
 * captions in the wizard's language. On cancel, it ends any running link call before closing.
 */
#include "wizard/WizardFrame.h"

#include "wizard/QuorraText.h"

CWizardFrame::CWizardFrame(CBoxLink& link)
    : CPropertySheet(LoadQuorraString(L"IDS_WIZARD_TITLE")), work_(link), login_(work_), network_(work_),
      ddns_(work_) {
    AddPage(&login_);
    AddPage(&network_);
    AddPage(&ddns_);
    SetWizardMode();
    // Finish stands beside Next: the network page ends the wizard there, or goes on to dynamic DNS.
    m_psh.dwFlags |= PSH_WIZARDHASFINISH;
}

BOOL CWizardFrame::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    const struct {
        int id;
        const wchar_t* key;
    } buttons[] = {{ID_WIZBACK, L"IDS_BUTTON_BACK"},
                   {ID_WIZNEXT, L"IDS_BUTTON_NEXT"},
                   {ID_WIZFINISH, L"IDS_BUTTON_FINISH"},
                   {IDCANCEL, L"IDS_BUTTON_CANCEL"}};
    for (const auto& b : buttons)
        if (CWnd* button = GetDlgItem(b.id))
            button->SetWindowText(LoadQuorraString(b.key));
    return TRUE;
}

void CWizardFrame::OnCancel() {
    // Ended first: a page's own cancel only leaves its working state and counts on the call being
    // over already.
    work_.Cancel();
    CPropertySheet::OnCancel();
}
