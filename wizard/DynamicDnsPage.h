// The last page: dynamic DNS. The provider comes from configure.ini's list; Finish sends the provider's
// number, the domain name, the user name and the password with dynamic DNS on, and ends the wizard once the
// box has taken them. A page that lacks one of the three texts is refused with a message that names it;
// without a provider to choose (configure.ini lists none) and nothing typed, Finish switches dynamic DNS
// off.
#pragma once

#include "wizard/WizardPage.h"

class CDynamicDNSPage : public CWizardPage {
public:
    explicit CDynamicDNSPage(CLinkWork& work);
    BOOL OnInitDialog() override;
    BOOL OnWizardFinish() override;

private:
    void Send(const std::wstring& domain, const std::wstring& user, const std::wstring& password,
              int provider, DWORD enable);
};
