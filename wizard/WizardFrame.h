// The wizard's sheet: the login, network and dynamic-DNS pages in wizard mode, with the caption and the
// buttons in the wizard's language. The pages' calls of the box link run on the sheet's work thread; Cancel
// (the button, Escape or the close box) ends a call that runs at once and closes the wizard.
#pragma once

#include "wizard/DynamicDnsPage.h"
#include "wizard/LinkWork.h"
#include "wizard/LoginPage.h"
#include "wizard/NetworkPage.h"

class CWizardFrame : public CPropertySheet {
public:
    explicit CWizardFrame(CBoxLink& link);
    BOOL OnInitDialog() override;
    void OnCancel() override;

    CLoginPage& LoginPage() { return login_; }
    CNetworkPage& NetworkPage() { return network_; }
    CDynamicDNSPage& DynamicDnsPage() { return ddns_; }
    // A page waits for the box link's answer.
    bool Working() const { return work_.Busy(); }

private:
    CLinkWork work_; // made before the pages that use it, gone after them (ending a call that runs)
    CLoginPage login_;
    CNetworkPage network_;
    CDynamicDNSPage ddns_;
};
