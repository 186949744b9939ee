// The first page: the box's device ID and password. Next searches for the box and logs in (always as
// "admin") while the page shows that it searches; the page stays with a message when no box answers the
// search, the box refuses the login or does not answer it.
#pragma once

#include "wizard/WizardPage.h"

class CLoginPage : public CWizardPage {
public:
    explicit CLoginPage(CLinkWork& work);
    LRESULT OnWizardNext() override;
};
