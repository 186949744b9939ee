/*
 * Lets the user choose how the box reaches the network and sends that choice through the work
 * thread. Mode reads the radio buttons and ShowMode enables the matching fields. Settings checks
 * the chosen mode's fields on the UI thread and returns a callable that sends them, or nothing
 * once a message has been shown. Next runs the callable and moves on when the box accepts it;
 * Finish runs it, then switches dynamic DNS off in the same work call and reports both results
 * together.
 */
#include "wizard/NetworkPage.h"

#include "platform/mfc/Controls.h"
#include "wizard/QuorraText.h"
#include "wizard/WizardTemplates.h"

#include <cwchar>

namespace {

// Labels are listed with their fields so that the whole static group is enabled or disabled
// together.
constexpr int kStaticFields[] = {
    IDC_NETWORK_IP_LABEL,      IDC_NETWORK_IP,      IDC_NETWORK_MASK_LABEL, IDC_NETWORK_MASK,
    IDC_NETWORK_GATEWAY_LABEL, IDC_NETWORK_GATEWAY, IDC_NETWORK_DNS_LABEL,  IDC_NETWORK_DNS};
constexpr int kPppoeFields[] = {IDC_NETWORK_ACCOUNT_LABEL, IDC_NETWORK_ACCOUNT,
                                IDC_NETWORK_PPPOE_PASSWORD_LABEL, IDC_NETWORK_PPPOE_PASSWORD};

// What the work thread answers for Finish: the network settings refused or not answered, or taken and then
// dynamic DNS switched off, refused or not answered.
enum FinishAnswer { kNetworkFailed, kDdnsOff, kDdnsOffRefused, kDdnsOffNoAnswer };

} // namespace

CNetworkPage::CNetworkPage(CLinkWork& work)
    : CWizardPage(NetworkPageTemplate(), work, PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH) {
    // Each radio button's command runs ShowMode again, so the enabled fields always follow the
    // checked button.
    for (const int id : {IDC_NETWORK_DHCP, IDC_NETWORK_STATIC, IDC_NETWORK_PPPOE})
        MapCommand(id, [this] { ShowMode(); });
}

BOOL CNetworkPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // The page starts in DHCP mode, where ShowMode disables both the static and the PPPoE groups.
    static_cast<CButton*>(GetDlgItem(IDC_NETWORK_DHCP))->SetCheck(BST_CHECKED);
    ShowMode();
    return TRUE;
}

// Static is checked first and PPPoE second; when neither is checked the mode is DHCP.
DWORD CNetworkPage::Mode() const {
    if (static_cast<CButton*>(GetDlgItem(IDC_NETWORK_STATIC))->GetCheck() == BST_CHECKED)
        return NET_MODE_STATIC;
    if (static_cast<CButton*>(GetDlgItem(IDC_NETWORK_PPPOE))->GetCheck() == BST_CHECKED)
        return NET_MODE_PPPOE;
    return NET_MODE_DHCP;
}

void CNetworkPage::ShowMode() {
    const DWORD mode = Mode();
    for (const int id : kStaticFields)
        GetDlgItem(id)->EnableWindow(mode == NET_MODE_STATIC);
    for (const int id : kPppoeFields)
        GetDlgItem(id)->EnableWindow(mode == NET_MODE_PPPOE);
}

bool CNetworkPage::AddressText(int id, const wchar_t* errorKey, std::wstring& text) {
    auto* field = static_cast<CIPAddressCtrl*>(GetDlgItem(id));
    DWORD address = 0;
    // A field left blank would reach the box as a wrong address.
    if (field->GetAddress(address) != 4) {
        TellKey(errorKey, MB_ICONWARNING);
        field->SetFocus();
        return false;
    }
    wchar_t dotted[16];
    std::swprintf(dotted, 16, L"%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    text = dotted;
    return true;
}

std::function<bool(CBoxLink&)> CNetworkPage::Settings() {
    switch (Mode()) {
    case NET_MODE_STATIC: {
        std::wstring address, mask, gateway, dns;
        // The check stops at the first bad field, so only that field's message is shown.
        if (!AddressText(IDC_NETWORK_IP, L"IDS_ERR_IP_ADDRESS", address) ||
            !AddressText(IDC_NETWORK_MASK, L"IDS_ERR_SUBNET_MASK", mask) ||
            !AddressText(IDC_NETWORK_GATEWAY, L"IDS_ERR_GATEWAY", gateway) ||
            !AddressText(IDC_NETWORK_DNS, L"IDS_ERR_DNS", dns))
            return nullptr;
        // The four texts are copied into the callable, which runs later on the work thread.
        return
            [=](CBoxLink& link) { return link.SendStaticMode(NET_MODE_STATIC, address, mask, gateway, dns); };
    }
    case NET_MODE_PPPOE:
        if (!Fits(IDC_NETWORK_ACCOUNT, kPppoeTextSlot, L"IDS_ERR_PPPOE_ACCOUNT_LONG") ||
            !Fits(IDC_NETWORK_PPPOE_PASSWORD, kPppoeTextSlot, L"IDS_ERR_PPPOE_PASSWORD_LONG"))
            return nullptr;
        // The account and password are read now, on the UI thread, not by the work thread.
        return [account = Text(IDC_NETWORK_ACCOUNT), password = Text(IDC_NETWORK_PPPOE_PASSWORD)](
                   CBoxLink& link) { return link.SendPppoeMode(account, password); };
    default:
        // DHCP needs no fields, so there is nothing to refuse.
        return [](CBoxLink& link) { return link.SendDhcpMode(NET_MODE_DHCP); };
    }
}

LRESULT CNetworkPage::OnWizardNext() {
    // An empty result means the page has already shown its message; no work is started.
    if (auto send = Settings())
        Work(
            L"IDS_STATUS_SENDING", [send](CBoxLink& link) { return send(link) ? 1 : 0; },
            [this](int sent) {
                if (!sent) {
                    TellFailure(L"IDS_MSG_NETWORK_FAILED", L"IDS_MSG_NETWORK_NO_ANSWER");
                    return;
                }
                TellKey(L"IDS_MSG_NETWORK_DONE");
                Sheet()->SetActivePage(Sheet()->GetPageIndex(this) + 1);
            });
    // The page stays while the link works; the box's answer moves the wizard on.
    return -1;
}

BOOL CNetworkPage::OnWizardFinish() {
    if (auto send = Settings())
        Work(
            L"IDS_STATUS_SENDING",
            [send](CBoxLink& link) {
                // The network settings go first; dynamic DNS is switched off only after they are
                // accepted, and the enum value becomes the posted answer.
                if (!send(link))
                    return kNetworkFailed;
                if (link.SendDdnsSettings(L"", L"", L"", 0, 0))
                    return kDdnsOff;
                // LastFailure is read on the work thread right after the failed command. A
                // cancelled call also lands on kDdnsOffNoAnswer, but LinkWork then posts no
                // answer.
                return link.LastFailure() == CBoxLink::Failure::Refused ? kDdnsOffRefused : kDdnsOffNoAnswer;
            },
            [this](int answer) {
                if (answer == kNetworkFailed) {
                    TellFailure(L"IDS_MSG_NETWORK_FAILED", L"IDS_MSG_NETWORK_NO_ANSWER");
                    return;
                }
                // The network settings stand whatever the box answers to dynamic DNS: the wizard ends either
                // way.
                const wchar_t* ddns = answer == kDdnsOff          ? L"IDS_MSG_DDNS_OFF"
                                      : answer == kDdnsOffRefused ? L"IDS_MSG_DDNS_OFF_FAILED"
                                                                  : L"IDS_MSG_DDNS_OFF_NO_ANSWER";
                // One message box shows both results; the icon is a warning unless dynamic DNS was
                // switched off.
                Tell(LoadQuorraString(L"IDS_MSG_NETWORK_DONE") + L"\r\n" + LoadQuorraString(ddns),
                     answer == kDdnsOff ? MB_ICONINFORMATION : MB_ICONWARNING);
                // The wizard ends even when switching dynamic DNS off failed.
                Sheet()->EndDialog(ID_WIZFINISH);
            });
    // The wizard ends once the box has answered.
    return FALSE;
}
