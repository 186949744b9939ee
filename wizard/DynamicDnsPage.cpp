/*
 * Sends the dynamic DNS page's settings to the box on Finish and ends the wizard once the box
 * answers. OnWizardFinish checks the texts and chooses between switching dynamic DNS on and off;
 * Send hands the command to the work thread, and its answer callback reports the result on the UI
 * thread and closes the sheet.
 */
#include "wizard/DynamicDnsPage.h"

#include "platform/mfc/Controls.h"
#include "wizard/QuorraText.h"
#include "wizard/WizardTemplates.h"

#include <algorithm>

CDynamicDNSPage::CDynamicDNSPage(CLinkWork& work)
    : CWizardPage(DdnsPageTemplate(), work, PSWIZB_BACK | PSWIZB_FINISH) {}

BOOL CDynamicDNSPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* providers = static_cast<CComboBox*>(GetDlgItem(IDC_DDNS_PROVIDER));
    for (const std::wstring& provider : LoadIspList())
        providers->AddString(provider);
    // With an empty provider list nothing is selected, and GetCurSel later returns -1.
    providers->SetCurSel(0);
    return TRUE;
}

BOOL CDynamicDNSPage::OnWizardFinish() {
    const struct {
        int id;
        std::size_t slot;
        const wchar_t* longKey;
        const wchar_t* emptyKey;
    } fields[] = {
        {IDC_DDNS_DOMAIN, kDdnsDomainSlot, L"IDS_ERR_DOMAIN_LONG", L"IDS_ERR_DDNS_DOMAIN_EMPTY"},
        {IDC_DDNS_USER, kDdnsTextSlot, L"IDS_ERR_DDNS_USER_LONG", L"IDS_ERR_DDNS_USER_EMPTY"},
        {IDC_DDNS_PASSWORD, kDdnsTextSlot, L"IDS_ERR_DDNS_PASSWORD_LONG", L"IDS_ERR_DDNS_PASSWORD_EMPTY"}};
    // Finish stops at the first text that Fits rejects, in the order domain, user name, password.
    for (const auto& field : fields)
        if (!Fits(field.id, field.slot, field.longKey))
            return FALSE;
    // The box knows the providers by their place in the list.
    const int provider = static_cast<CComboBox*>(GetDlgItem(IDC_DDNS_PROVIDER))->GetCurSel();
    const std::wstring domain = Text(IDC_DDNS_DOMAIN), user = Text(IDC_DDNS_USER),
                       password = Text(IDC_DDNS_PASSWORD);
    // Dynamic DNS is switched off only when no provider is selected and all three texts are empty;
    // it is sent as provider 0, enable 0, with empty texts.
    if (provider < 0 && domain.empty() && user.empty() && password.empty()) {
        Send(domain, user, password, 0, 0);
        return FALSE;
    }
    // Switched on, the box would try to keep a name it has no account for.
    for (const auto& field : fields)
        if (Text(field.id).empty()) {
            TellKey(field.emptyKey, MB_ICONWARNING);
            GetDlgItem(field.id)->SetFocus();
            return FALSE;
        }
    // If no provider is selected but some text is typed, provider 0 is still sent, because max(-1,
    // 0) gives 0.
    Send(domain, user, password, std::max(provider, 0), 1);
    // The wizard ends once the box has taken the settings.
    return FALSE;
}

void CDynamicDNSPage::Send(const std::wstring& domain, const std::wstring& user, const std::wstring& password,
                           int provider, DWORD enable) {
    // The texts are captured by copy because the work thread runs after Send has returned.
    Work(
        L"IDS_STATUS_SENDING",
        [=](CBoxLink& link) {
            return link.SendDdnsSettings(domain, user, password, provider, enable) ? 1 : 0;
        },
        [this, enable](int sent) {
            // sent is the work call's 0 or 1; on 0 the page stays, so Finish can be pressed again.
            if (!sent) {
                TellFailure(enable ? L"IDS_MSG_DDNS_FAILED" : L"IDS_MSG_DDNS_OFF_FAILED",
                            enable ? L"IDS_MSG_DDNS_NO_ANSWER" : L"IDS_MSG_DDNS_OFF_NO_ANSWER");
                return;
            }
            TellKey(enable ? L"IDS_MSG_DDNS_DONE" : L"IDS_MSG_DDNS_OFF");
            // Only a successful send closes the wizard, as if Finish had ended it.
            Sheet()->EndDialog(ID_WIZFINISH);
        });
}
