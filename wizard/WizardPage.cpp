#include "wizard/WizardPage.h"

#include "platform/win32/Text.h"
#include "wizard/QuorraText.h"
#include "wizard/WizardTemplates.h"

#include <cwchar>
#include <utility>

namespace {

constexpr int kTitlePixels = 14;
// Posted by the work thread when the link's call returned; wParam its answer.
constexpr UINT WM_WIZARD_WORK_DONE = WM_APP + 1;

// message with its "%s" replaced by the character, in quotes and with its code point ("Ω" (U+03A9)), so
// that also a character that shows as nothing is found.
std::wstring Naming(std::wstring message, wchar_t c) {
    wchar_t code[16];
    std::swprintf(code, 16, L"U+%04X", static_cast<unsigned>(c));
    if (const std::size_t at = message.find(L"%s"); at != std::wstring::npos)
        message.replace(at, 2, L"\"" + std::wstring(1, c) + L"\" (" + code + L")");
    return message;
}

} // namespace

CWizardPage::CWizardPage(const DialogTemplate& pageTemplate, CLinkWork& work, DWORD buttons)
    : CPropertyPage(pageTemplate), link_(work.Link()), work_(work), buttons_(buttons) {
    MapMessage(WM_WIZARD_WORK_DONE, [this](WPARAM answer, LPARAM) {
        work_.Done();
        EndWork();
        if (auto done = std::exchange(done_, nullptr))
            done(static_cast<int>(answer));
        return LRESULT{0};
    });
}

BOOL CWizardPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CWnd* title = GetDlgItem(IDC_PAGE_TITLE))
        title->SetFont(GetTemplate().font, kTitlePixels, true);
    return TRUE;
}

BOOL CWizardPage::OnSetActive() {
    SetButtons(buttons_);
    return CPropertyPage::OnSetActive();
}

void CWizardPage::OnCancel() {
    // The sheet has cancelled the work already; the page only leaves its working state.
    done_ = nullptr;
    EndWork();
}

std::wstring CWizardPage::Text(int id) const {
    CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::wstring();
}

bool CWizardPage::Fits(int id, std::size_t slot, const wchar_t* errorKey) {
    // A character outside the box's code page would reach it as '?': the box would keep another text.
    const std::wstring text = Text(id);
    if (const std::size_t at = platform::FindNotInLegacy(text); at != std::wstring::npos)
        Tell(Naming(LoadQuorraString(L"IDS_ERR_CHARACTER"), text[at]), MB_ICONWARNING);
    else if (platform::ToLegacy(text).size() > slot)
        TellKey(errorKey, MB_ICONWARNING);
    else
        return true;
    if (CWnd* control = GetDlgItem(id))
        control->SetFocus();
    return false;
}

void CWizardPage::Tell(const std::wstring& text, UINT icon) {
    MessageBox(text, LoadQuorraString(L"IDS_WIZARD_TITLE"), MB_OK | icon);
}

void CWizardPage::TellKey(const wchar_t* key, UINT icon) {
    Tell(LoadQuorraString(key), icon);
}

void CWizardPage::TellFailure(const wchar_t* refusedKey, const wchar_t* noAnswerKey) {
    TellKey(link_.LastFailure() == CBoxLink::Failure::Refused ? refusedKey : noAnswerKey, MB_ICONWARNING);
}

void CWizardPage::SetButtons(DWORD flags) {
    if (CPropertySheet* sheet = Sheet())
        sheet->SetWizardButtons(flags);
}

CPropertySheet* CWizardPage::Sheet() const {
    return dynamic_cast<CPropertySheet*>(GetParent());
}

void CWizardPage::Work(const wchar_t* statusKey, std::function<int(CBoxLink&)> call,
                       std::function<void(int)> done) {
    if (!work_.Start(m_hWnd, WM_WIZARD_WORK_DONE, std::move(call)))
        return;
    done_ = std::move(done);
    wait_.emplace();
    SetButtons(PSWIZB_DISABLEDFINISH);
    if (CWnd* status = GetDlgItem(IDC_PAGE_STATUS))
        status->SetWindowText(LoadQuorraString(statusKey));
}

void CWizardPage::EndWork() {
    if (!wait_)
        return;
    wait_.reset();
    if (CWnd* status = GetDlgItem(IDC_PAGE_STATUS))
        status->SetWindowText(L"");
    SetButtons(buttons_);
}
