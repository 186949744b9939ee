/*
 * Checks the login page's fields, then searches for the box and logs in on the work thread; the
 * answer either moves to the next page or shows why not.
 */
#include "wizard/LoginPage.h"

#include "wizard/WizardTemplates.h"

CLoginPage::CLoginPage(CLinkWork& work)
    : CWizardPage(LoginPageTemplate(), work, PSWIZB_NEXT | PSWIZB_DISABLEDFINISH) {}

LRESULT CLoginPage::OnWizardNext() {
    const std::wstring id = Text(IDC_LOGIN_ID);
    if (id.empty()) {
        TellKey(L"IDS_ERR_ID_EMPTY", MB_ICONWARNING);
        GetDlgItem(IDC_LOGIN_ID)->SetFocus();
        return -1;
    }
    if (!Fits(IDC_LOGIN_ID, kDeviceIdSlot, L"IDS_ERR_ID_LONG") ||
        !Fits(IDC_LOGIN_PASSWORD, kPasswordSlot, L"IDS_ERR_PASSWORD_LONG"))
        return -1;
    // Both texts are read on the UI thread into the captures before the work thread starts.
    Work(
        L"IDS_STATUS_SEARCHING",
        [id, password = Text(IDC_LOGIN_PASSWORD)](CBoxLink& link) {
            return link.Login(id, L"admin", password);
        },
        [this](int result) {
            // The next page is reached only on 1; 0 and -1 leave the login page showing a message.
            if (result == 1)
                Sheet()->SetActivePage(Sheet()->GetPageIndex(this) + 1);
            else if (result == 0)
                TellFailure(L"IDS_MSG_LOGIN_REFUSED", L"IDS_MSG_LOGIN_NO_ANSWER");
            else
                TellKey(L"IDS_MSG_BOX_NOT_FOUND", MB_ICONWARNING);
        });
    // The page stays while the link works; its answer moves the wizard on.
    return -1;
}
