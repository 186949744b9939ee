// The second page: how the box reaches the network. DHCP, a static address (address, mask, gateway, DNS
// server) or PPPoE (account and password); only the fields of the chosen mode are enabled. Next sends the
// settings and goes on to dynamic DNS; Finish sends them, switches dynamic DNS off and ends the wizard. The
// page shows that it sends while the box has not answered.
#pragma once

#include "wizard/WizardPage.h"

#include <functional>

class CNetworkPage : public CWizardPage {
public:
    explicit CNetworkPage(CLinkWork& work);
    BOOL OnInitDialog() override;
    LRESULT OnWizardNext() override;
    BOOL OnWizardFinish() override;

private:
    DWORD Mode() const;
    void ShowMode();
    // The sending of what the chosen mode needs; nothing (with its message) when the page refuses it.
    std::function<bool(CBoxLink&)> Settings();
    bool AddressText(int id, const wchar_t* errorKey, std::wstring& text);
};
