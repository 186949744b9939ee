/*
 * Tabbed property sheets and wizards built on the dialog layer. CPropertySheet is a dialog that
 * holds a list of CPropertyPage child dialogs, shows one at a time in the rectangle computed by
 * layOut, and sends OK, Cancel, Apply, Back, Next and Finish to the pages' virtual hooks. Pages
 * added before the sheet has a window are only listed; OnInitDialog builds the tabs or the wizard
 * buttons and shows page active_. Page changes go through changePage, which lets the leaving page
 * refuse, and then showPage, which creates a page's window on first use.
 */
#include "platform/mfc/PropertySheet.h"

#include "platform/mfc/detail/CommonFaces.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

#include <algorithm>

using platform::mfc::FaceAs;
using platform::mfc::TabFace;

namespace {

// OnNotify recognises the tab control's notifications by its window handle.
constexpr int kTabControlId = 0x3020;

// A page's template becomes a borderless child at the origin; showPage moves it into pageRect_.
DialogTemplate pageTemplate(DialogTemplate t) {
    t.style = WS_CHILD;
    t.exStyle = 0;
    t.x = t.y = 0;
    return t;
}

// The template's size is left as it is; layOut later fixes the sheet's size from its pages.
DialogTemplate sheetTemplate(const std::wstring& caption) {
    DialogTemplate t;
    t.caption = caption;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
    return t;
}

// Lays the buttons out again when the sheet is shown or a button asks for another size (a new text).
class ButtonRowWatcher : public QObject {
public:
    // A child of the sheet's face, so it lives and dies with it.
    ButtonRowWatcher(QWidget* face, std::function<void()> layOut)
        : QObject(face), layOut_(std::move(layOut)) {
        face->installEventFilter(this);
    }

protected:
    // Always returns false, so the event still reaches the sheet.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            layOut_();
        return false;
    }

private:
    std::function<void()> layOut_;
};

// Whether the keyboard is in the page.
bool holdsKeyboard(const CWnd& sheet, const CPropertyPage& page) {
    QWidget* face = page.part() ? page.part()->face.data() : nullptr;
    QWidget* focus = sheet.part()->face->focusWidget();
    return face && focus && face->isAncestorOf(focus);
}

// The keyboard to the first control that Tab reaches on the page: shown there, enabled, taking it.
void focusFirstControl(CPropertyPage& page) {
    QWidget* face = page.part()->face;
    // Follows the focus chain from the page's face until it comes back round to the face or ends,
    // skipping widgets that are not inside the page.
    for (QWidget* w = face->nextInFocusChain(); w && w != face; w = w->nextInFocusChain())
        if (face->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(face)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

} // namespace

CPropertyPage::CPropertyPage(const DialogTemplate& dialogTemplate) : CDialog(pageTemplate(dialogTemplate)) {}

// Default hooks: OnSetActive and OnKillActive allow the change, and OnApply runs OnOK, so a page
// that overrides only OnOK is saved by Apply and OK alike.
BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    return TRUE;
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

// A wizard hook's 0 means the neighbouring page, -1 means stay, and any other value is the
// template id of the page to go to (see wizardStep).
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}

LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}

BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) {
    modified_ = changed != FALSE;
    // A page's window lives only inside its sheet's, so its parent is a live sheet.
    if (auto* sheet = dynamic_cast<CPropertySheet*>(GetParent()))
        sheet->updateApply();
}

// selectPage is stored before any page exists; OnInitDialog clamps it to the pages present.
// PSM_SETCURSEL is handled like SetActivePage.
CPropertySheet::CPropertySheet(const std::wstring& caption, CWnd* parent, UINT selectPage)
    : CDialog(sheetTemplate(caption), parent), active_(static_cast<int>(selectPage)) {
    MapMessage(PSM_SETCURSEL,
               [this](WPARAM index, LPARAM) { return LRESULT{SetActivePage(static_cast<int>(index))}; });
}

std::wstring CPropertySheet::titleOf(const CPropertyPage* page) const {
    return (page->m_psp.dwFlags & PSP_USETITLE) ? page->m_psp.pszTitle : page->GetTemplate().caption;
}

// Null and duplicate pages are ignored. Before the sheet has a window, the page is only listed;
// afterwards it also gets a tab, and the first page added is shown at once.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page || GetPageIndex(page) >= 0)
        return;
    pages_.push_back(page);
    if (!m_hWnd)
        return;
    if (tab_.m_hWnd)
        tab_.InsertItem(GetPageCount() - 1, titleOf(page));
    if (GetPageCount() == 1)
        showPage(0);
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
    RemovePage(GetPageIndex(page));
}

// An active page that goes first hands over to the next page, or to the previous one if it is
// last. It does this through showPage, so OnKillActive is not asked. With pages A, B, C and B
// active, removing B shows C at index 2; after the erase, active_ drops to 1, still pointing at C.
void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPage* page = pages_[static_cast<std::size_t>(index)];
    if (m_hWnd) {
        if (index == active_ && GetPageCount() > 1)
            showPage(index + 1 < GetPageCount() ? index + 1 : index - 1); // the page goes: nothing to ask
        page->DestroyWindow();
        if (tab_.m_hWnd)
            tab_.DeleteItem(index);
    }
    pages_.erase(pages_.begin() + index);
    page->modified_ = false;
    if (active_ > index)
        --active_;
    // Keeps active_ at 0 once no page is left.
    active_ = std::clamp(active_, 0, std::max(0, GetPageCount() - 1));
    if (tab_.m_hWnd && !pages_.empty())
        tab_.SetCurSel(active_);
    updateApply();
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

BOOL CPropertySheet::SetActivePage(int index) {
    return changePage(index) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(active_);
}

// -1 for an empty sheet, even though active_ then holds 0.
int CPropertySheet::GetActiveIndex() const {
    return pages_.empty() ? -1 : active_;
}

CTabCtrl* CPropertySheet::GetTabControl() {
    return tab_.m_hWnd ? &tab_ : nullptr;
}

// layOut reads wizard_ once, when the sheet's window is set up, to choose between tabs and wizard
// buttons.
void CPropertySheet::SetWizardMode() {
    wizard_ = true;
}

// Clears any custom Finish text, so Back and Next come back.
void CPropertySheet::SetWizardButtons(DWORD flags) {
    wizardButtons_ = flags;
    finishText_ = false;
    updateWizardButtons();
}

// Custom Finish text shows Finish, enabled, and hides Back and Next.
void CPropertySheet::SetFinishText(const std::wstring& text) {
    finishText_ = true;
    finishLabel_ = text;
    if (finish_.m_hWnd)
        finish_.SetWindowText(text);
    updateWizardButtons();
}

// Only a button that exists, is enabled and is visible can be pressed. Its click is sent as
// WM_COMMAND with BN_CLICKED, so it takes the same path through OnCommand as a real click.
BOOL CPropertySheet::PressButton(int button) {
    CButton* target = button == PSBTN_BACK       ? &back_
                      : button == PSBTN_NEXT     ? &next_
                      : button == PSBTN_FINISH   ? &finish_
                      : button == PSBTN_OK       ? &ok_
                      : button == PSBTN_APPLYNOW ? &apply_
                      : button == PSBTN_CANCEL   ? &cancel_
                                                 : nullptr;
    if (!target || !usable(*target))
        return FALSE;
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(target->GetDlgCtrlID()), BN_CLICKED),
                reinterpret_cast<LPARAM>(target->m_hWnd));
    return TRUE;
}

bool CPropertySheet::usable(const CButton& button) const {
    return button.m_hWnd && button.IsWindowEnabled() && (button.GetStyle() & WS_VISIBLE);
}

// layOut runs before showPage because it creates the tabs and sets pageRect_, where the page is
// placed.
BOOL CPropertySheet::OnInitDialog() {
    CDialog::OnInitDialog();
    layOut();
    if (!pages_.empty())
        showPage(std::clamp(active_, 0, GetPageCount() - 1));
    CenterWindow();
    return TRUE;
}

void CPropertySheet::makeButton(CButton& button, int id, const wchar_t* text, DWORD style) {
    button.Create(text, WS_VISIBLE | style, RECT{0, 0, 0, 0}, this, static_cast<UINT>(id));
}

void CPropertySheet::layOut() {
    // Every page gets the size of the largest template; the frame around it is the system's: 7 dialog
    // units of margin, buttons of 50 x 14 units 4 units apart.
    CSize page{0, 0};
    for (const CPropertyPage* p : pages_) {
        RECT r{0, 0, p->GetTemplate().cx, p->GetTemplate().cy};
        p->MapDialogRect(&r);
        page.cx = std::max(page.cx, r.right);
        page.cy = std::max(page.cy, r.bottom);
    }
    RECT unit{0, 0, 100, 50}; // the smallest page
    MapDialogRect(&unit);
    page.cx = std::max(page.cx, unit.right);
    page.cy = std::max(page.cy, unit.bottom);
    // Four dialog-unit values in one rectangle: the horizontal and vertical margins, and the
    // button width and height, all mapped to pixels at once.
    RECT metrics{7, 7, 50, 14};
    MapDialogRect(&metrics);
    const int mx = metrics.left, my = metrics.top, bh = metrics.bottom;
    int width = 0, height = 0;
    if (wizard_) {
        pageRect_ = RECT{mx, my, mx + page.cx, my + page.cy};
        line_.Create(L"", WS_VISIBLE | SS_ETCHEDHORZ,
                     RECT{0, pageRect_.bottom + my, 0, pageRect_.bottom + my + 2}, this, 0);
        makeButton(back_, ID_WIZBACK, L"< &Back");
        makeButton(next_, ID_WIZNEXT, L"&Next >", BS_DEFPUSHBUTTON);
        makeButton(finish_, ID_WIZFINISH, finishText_ ? finishLabel_.c_str() : L"Finish");
        makeButton(cancel_, IDCANCEL, L"Cancel");
        width = mx + page.cx + mx;
        // Margin, page, margin, the two-pixel line, margin, the button row and margin, from top to
        // bottom.
        height = pageRect_.bottom + my + 2 + my + bh + my;
    } else {
        tab_.Create(WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 0, 0}, this, kTabControlId);
        for (int i = 0; i < GetPageCount(); ++i)
            tab_.InsertItem(i, titleOf(pages_[static_cast<std::size_t>(i)]));
        auto* tab = dynamic_cast<TabFace*>(tab_.part()->face.data());
        constexpr int kPad = 4; // between the tab frame and the page
        // The tab control is sized to show the largest page plus kPad on each side, and the page
        // sits inside its display rectangle.
        const QSize tabSize = tab->sizeForDisplay(QSize(page.cx + 2 * kPad, page.cy + 2 * kPad));
        tab_.MoveWindow(mx, my, tabSize.width(), tabSize.height(), FALSE);
        const QRect display = tab->displayRect();
        pageRect_ = RECT{mx + display.x() + kPad, my + display.y() + kPad, mx + display.x() + kPad + page.cx,
                         my + display.y() + kPad + page.cy};
        makeButton(ok_, IDOK, L"OK", BS_DEFPUSHBUTTON);
        makeButton(cancel_, IDCANCEL, L"Cancel");
        makeButton(apply_, ID_APPLY_NOW, L"&Apply");
        width = mx + tabSize.width() + mx;
        height = my + tabSize.height() + my + bh + my;
    }
    part()->face->setFixedSize(width, height); // a sheet's frame does not resize it
    // Lays out the buttons again on show and on LayoutRequest, so that a button whose text changes
    // is given its new width.
    new ButtonRowWatcher(part()->face, [this] { layOutButtons(); });
    layOutButtons();
    updateApply();
    updateWizardButtons();
}

// Places the buttons from right to left, starting at the right margin. Each button is at least 50
// units wide, or as wide as its text needs. A sheet gets Apply, Cancel, then OK. A wizard gets
// Cancel, then Finish and Next with PSH_WIZARDHASFINISH; otherwise Finish lies over Next at the
// same width. Back goes directly left of Next, with no gap.
void CPropertySheet::layOutButtons() {
    if (!cancel_.m_hWnd)
        return;
    RECT metrics{7, 7, 50, 14};
    MapDialogRect(&metrics);
    RECT gap{0, 0, 4, 0};
    MapDialogRect(&gap);
    RECT client;
    GetClientRect(&client);
    // The top of the button row: one margin plus one button height above the client's bottom edge.
    const int y = client.bottom - metrics.top - metrics.bottom;
    const auto widthOf = [&](const CButton& b) {
        auto* face = FaceAs<QPushButton>(&b);
        return std::max<int>(metrics.right, face ? face->sizeHint().width() : 0);
    };
    int x = client.right - metrics.left;
    const auto place = [&](CButton& b, int w, int gapAfter) {
        x -= w;
        b.MoveWindow(x, y, w, metrics.bottom, FALSE);
        x -= gapAfter;
    };
    if (!wizard_) {
        place(apply_, widthOf(apply_), gap.right);
        place(cancel_, widthOf(cancel_), gap.right);
        place(ok_, widthOf(ok_), 0);
        return;
    }
    place(cancel_, widthOf(cancel_), gap.right);
    if (m_psh.dwFlags & PSH_WIZARDHASFINISH) {
        place(finish_, widthOf(finish_), gap.right);
        place(next_, widthOf(next_), 0);
    } else {
        const int w = std::max(widthOf(next_), widthOf(finish_));
        finish_.MoveWindow(x - w, y, w, metrics.bottom, FALSE); // in the place of Next
        place(next_, w, 0);
    }
    place(back_, widthOf(back_), 0); // Back and Next side by side
    line_.MoveWindow(metrics.left, pageRect_.bottom + metrics.top, client.right - 2 * metrics.left, 2, FALSE);
}

// Apply is enabled while any page is marked modified; wizards have no Apply button.
void CPropertySheet::updateApply() {
    if (wizard_ || !apply_.m_hWnd)
        return;
    const bool changed =
        std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) { return p->modified_; });
    apply_.EnableWindow(changed);
}

// Which button had the keyboard, and whether the sheet itself held it, is read before anything is
// hidden or disabled. For example, with PSWIZB_BACK|PSWIZB_FINISH and no PSH_WIZARDHASFINISH, Back
// is shown and enabled, Next is hidden, and Finish is shown, enabled and default.
void CPropertySheet::updateWizardButtons() {
    if (!wizard_ || !back_.m_hWnd)
        return;
    CButton* const focused = back_.IsFocused()     ? &back_
                             : next_.IsFocused()   ? &next_
                             : finish_.IsFocused() ? &finish_
                                                   : nullptr;
    const bool parked = IsFocused();
    const DWORD flags = wizardButtons_;
    const bool hasFinish = (m_psh.dwFlags & PSH_WIZARDHASFINISH) != 0;
    const bool finishAsked = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    const bool nextShown = !finishText_ && (hasFinish || !finishAsked);
    back_.ShowWindow(finishText_ ? SW_HIDE : SW_SHOW);
    back_.EnableWindow((flags & PSWIZB_BACK) != 0);
    next_.ShowWindow(nextShown ? SW_SHOW : SW_HIDE);
    next_.EnableWindow((flags & PSWIZB_NEXT) != 0);
    finish_.ShowWindow(finishText_ || hasFinish || finishAsked ? SW_SHOW : SW_HIDE);
    finish_.EnableWindow(finishText_ || (flags & PSWIZB_FINISH) ||
                         (hasFinish && !(flags & PSWIZB_DISABLEDFINISH)));
    // Enter presses Next while it can be pressed, else Finish.
    const bool nextDefault = usable(next_);
    if (auto* face = FaceAs<QPushButton>(&next_))
        face->setDefault(nextDefault);
    if (auto* face = FaceAs<QPushButton>(&finish_))
        face->setDefault(!nextDefault && usable(finish_));
    // The keyboard moves only if its button can no longer be pressed, or if the sheet was holding
    // it.
    if ((focused && !usable(*focused)) || parked)
        focusDefaultButton();
}

// The toolkit hands the keyboard of a button that is greyed or hidden, or of a page that is hidden, to the
// next control that takes it, mostly another button (Back, Cancel), which Enter would then press while the
// default button is drawn as the one Enter presses. Instead the keyboard goes to the default button; while
// none can be pressed (the page works), the sheet holds it: Enter does nothing, Escape still cancels, and
// the default button gets it back once it can be pressed again.
void CPropertySheet::focusDefaultButton() {
    if (usable(next_))
        next_.SetFocus();
    else if (usable(finish_))
        finish_.SetFocus();
    else
        SetFocus();
}

// Without a window this only records the index. Choosing the page already shown succeeds without
// calling any hook. Otherwise the leaving page's OnKillActive can refuse the change.
bool CPropertySheet::changePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return false;
    if (!m_hWnd) {
        active_ = index;
        return true;
    }
    CPropertyPage* current = GetActivePage();
    if (index == active_ && current && current->m_hWnd)
        return true;
    if (current && current->m_hWnd && !current->OnKillActive())
        return false;
    showPage(index);
    return true;
}

void CPropertySheet::showPage(int index) {
    CPropertyPage* old = GetActivePage();
    // In a wizard the keyboard on the button that left the page (or on the sheet, while the page worked)
    // goes on to the default button of the page shown.
    const bool keyboardMoves = wizard_ && old && old->m_hWnd &&
                               (back_.IsFocused() || next_.IsFocused() || finish_.IsFocused() || IsFocused());
    // A page's window is created the first time the page is shown and placed in pageRect_.
    CPropertyPage* page = pages_[static_cast<std::size_t>(index)];
    if (!page->m_hWnd) {
        page->Create(this);
        page->MoveWindow(pageRect_, FALSE);
    }
    // A wizard's keyboard goes to the page's first control as it opens, and from a page that goes.
    const bool keyboardToPage =
        wizard_ && (!IsWindowVisible() || (old && old->m_hWnd && holdsKeyboard(*this, *old)));
    active_ = index;
    if (tab_.m_hWnd)
        tab_.SetCurSel(index);
    // OnSetActive runs after active_ is set but before the old page is hidden, so the page may
    // itself move the sheet to another page; the check below catches that.
    page->OnSetActive();
    if (old && old != page && old != GetActivePage() && old->m_hWnd)
        old->ShowWindow(SW_HIDE);
    if (GetActivePage() != page || !page->m_hWnd) // the page moved the sheet on by itself
        return;
    page->ShowWindow(SW_SHOW);
    if (keyboardToPage)
        focusFirstControl(*page);
    else if (keyboardMoves)
        focusDefaultButton();
}

// The active page's OnKillActive runs first. Then OnApply runs for each page that has a window,
// over a copy of the list. The first refusal stops the loop and leaves every modified flag as it
// was. Pages never created get no OnApply, but their flags are cleared too.
bool CPropertySheet::applyPages() {
    CPropertyPage* active = GetActivePage();
    if (active && active->m_hWnd && !active->OnKillActive())
        return false;
    const std::vector<CPropertyPage*> pages = pages_;
    for (CPropertyPage* page : pages)
        if (page->m_hWnd && !page->OnApply())
            return false;
    for (CPropertyPage* page : pages_)
        page->modified_ = false;
    updateApply();
    return true;
}

void CPropertySheet::wizardStep(bool forward) {
    CPropertyPage* page = GetActivePage();
    if (!page)
        return;
    const LRESULT answer = forward ? page->OnWizardNext() : page->OnWizardBack();
    if (answer == -1)
        return;
    // An id that names no page gives a target of -1, which changePage refuses, so the wizard stays
    // where it is.
    int target = active_ + (forward ? 1 : -1);
    if (answer != 0) {
        auto it = std::find_if(pages_.begin(), pages_.end(),
                               [answer](const CPropertyPage* p) { return p->GetTemplate().id == answer; });
        target = it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
    }
    changePage(target);
}

// Closes with ID_WIZFINISH unless the active page's OnWizardFinish refuses; with no pages it
// closes at once.
void CPropertySheet::finishWizard() {
    CPropertyPage* page = GetActivePage();
    if (!page || page->OnWizardFinish())
        EndDialog(ID_WIZFINISH);
}

// In a sheet, OK applies the pages and closes only if every page accepts. In a wizard, Enter acts
// as Next while Next can be pressed, otherwise as Finish, and otherwise does nothing.
void CPropertySheet::OnOK() {
    if (!wizard_) {
        if (applyPages())
            EndDialog(IDOK);
    } else if (usable(next_)) {
        wizardStep(true);
    } else if (usable(finish_)) {
        finishWizard();
    }
}

// Each page that has a window hears OnCancel; the sheet then closes whatever the pages did.
void CPropertySheet::OnCancel() {
    const std::vector<CPropertyPage*> pages = pages_;
    for (CPropertyPage* page : pages)
        if (page->m_hWnd)
            page->OnCancel();
    EndDialog(IDCANCEL);
}

void CPropertySheet::OnClose() {
    OnCancel();
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CDialog::OnCommand(wParam, lParam)) // mapped handlers, then OK and Cancel
        return TRUE;
    // Only notification codes 0 (which includes BN_CLICKED) and 1 are taken as button commands;
    // all other control notifications are left unhandled.
    if (HIWORD(wParam) > 1)
        return FALSE;
    switch (LOWORD(wParam)) {
    case ID_APPLY_NOW:
        applyPages();
        return TRUE;
    case ID_WIZBACK:
        wizardStep(false);
        return TRUE;
    case ID_WIZNEXT:
        wizardStep(true);
        return TRUE;
    case ID_WIZFINISH:
        finishWizard();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && tab_.m_hWnd && header->hwndFrom == tab_.m_hWnd) {
        // Returning TRUE in result keeps the old tab when the leaving page refuses to go.
        if (header->code == TCN_SELCHANGING) {
            CPropertyPage* page = GetActivePage();
            *result = page && page->m_hWnd && !page->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        // The leaving page was already asked at TCN_SELCHANGING, so showPage is called directly
        // here rather than changePage.
        if (header->code == TCN_SELCHANGE) {
            const int index = tab_.GetCurSel();
            if (index >= 0 && index < GetPageCount() && index != active_)
                showPage(index);
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
