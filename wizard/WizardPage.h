// What the wizard's three pages share: the box link they call (on the work thread, with the page showing
// that it works), their title, their buttons, their messages, and the checks of what the user typed, each
// refused with a message on its page.
#pragma once

#include "platform/mfc/App.h"
#include "platform/mfc/PropertySheet.h"
#include "wizard/LinkWork.h"

#include <functional>
#include <optional>
#include <string>

class CWizardPage : public CPropertyPage {
public:
    // buttons: the wizard buttons (PSWIZB_...) the page offers while it is active and not working.
    CWizardPage(const DialogTemplate& pageTemplate, CLinkWork& work, DWORD buttons);
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnCancel() override;

protected:
    std::wstring Text(int id) const;
    // Whether the control's text fits its slot of bytes in the ANSI code page; otherwise tells the message
    // of errorKey and puts the focus on the control.
    bool Fits(int id, std::size_t slot, const wchar_t* errorKey);
    // A message box on this page with the text (of the key).
    void Tell(const std::wstring& text, UINT icon = MB_ICONINFORMATION);
    void TellKey(const wchar_t* key, UINT icon = MB_ICONINFORMATION);
    void SetButtons(DWORD flags);
    CPropertySheet* Sheet() const;

    // Runs call on the work thread while the page shows that it works: the status text of statusKey, the
    // wait cursor, Back, Next and Finish greyed (Cancel ends the call). done gets the call's answer on the
    // UI thread, after the page has left that state.
    void Work(const wchar_t* statusKey, std::function<int(CBoxLink&)> call, std::function<void(int)> done);
    // The message of the last failed command, from the key of a refusal or of a missing answer.
    void TellFailure(const wchar_t* refusedKey, const wchar_t* noAnswerKey);

    CBoxLink& link_;

private:
    void EndWork();

    CLinkWork& work_;
    DWORD buttons_;
    std::function<void(int)> done_;
    std::optional<CWaitCursor> wait_;
};
