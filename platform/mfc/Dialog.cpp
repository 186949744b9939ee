/*
 * Turns a dialog template into a live window. createWindow scales the template from dialog units
 * to pixels, creates the frame and one control object per item, sets the font and only then calls
 * OnInitDialog. DoModal wraps this in a modal run and a nested loop that EndDialog ends; Create
 * makes a modeless dialog, which EndDialog only hides. Enter and Escape reach the dialog through
 * PreTranslateMessage and become a click on the default button or an IDOK/IDCANCEL command, which
 * OnCommand passes on to OnOK or OnCancel. A hook set with SetModalHook can take the place of the
 * modal loop.
 */
#include "platform/mfc/Dialog.h"

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/detail/Faces.h"
#include "platform/mfc/detail/KeyboardReturn.h"
#include "platform/mfc/detail/Loop.h"
#include "platform/mfc/detail/ModalRun.h"

#include <QPlainTextEdit>
#include <QPushButton>

using platform::mfc::FaceKind;

namespace {

// A function-local static, like the message-box hook; when it is empty, DoModal runs its own loop.
platform::mfc::ModalHook& modalHook() {
    static platform::mfc::ModalHook hook;
    return hook;
}

int mulDiv(int value, int numerator, int denominator) {
    const long long v = static_cast<long long>(value) * numerator;
    // Rounds half away from zero instead of truncating, so negative values round the same way as
    // positive ones. Example: 7 * 48 = 336, plus 16 gives 352, and 352 / 32 = 11, where plain
    // division would give 10.
    return static_cast<int>((v >= 0 ? v + denominator / 2 : v - denominator / 2) / denominator);
}

// The object of a template control: of the control class its Win32 class stands for, so that code may
// treat GetDlgItem's answer as that class.
std::unique_ptr<CWnd> controlObject(const std::wstring& className, DWORD style) {
    // Each button kind becomes a CButton, each static kind a CStatic, and so on; a Plain kind
    // falls through to a bare CWnd.
    switch (platform::mfc::KindOf(className, style)) {
    case FaceKind::PushButton:
    case FaceKind::CheckBox:
    case FaceKind::RadioButton:
    case FaceKind::OwnerButton:
        return std::make_unique<CButton>();
    case FaceKind::Static:
    case FaceKind::OwnerStatic:
    case FaceKind::EtchedLine:
        return std::make_unique<CStatic>();
    case FaceKind::Edit:
        return std::make_unique<CEdit>();
    case FaceKind::Combo:
        return std::make_unique<CComboBox>();
    case FaceKind::IpAddress:
        return std::make_unique<CIPAddressCtrl>();
    case FaceKind::Tab:
        return std::make_unique<CTabCtrl>();
    case FaceKind::DateTime:
        return std::make_unique<CDateTimeCtrl>();
    case FaceKind::ListView:
        return std::make_unique<CListCtrl>();
    case FaceKind::Spin:
        return std::make_unique<CSpinButtonCtrl>();
    case FaceKind::Slider:
        return std::make_unique<CSliderCtrl>();
    case FaceKind::Plain:
        break;
    }
    return std::make_unique<CWnd>();
}

// The dialog's default push button when it can be pressed.
QPushButton* defaultButton(const CWnd& dialog) {
    for (CWnd* child : dialog.Children()) {
        const platform::mfc::WindowPart* p = child->part();
        // Qualifies only when it is a child push button with BS_DEFPUSHBUTTON style, has a face
        // that is not hidden, and is enabled; the first such child in Children() order wins, and
        // the cast holds because CreateFace makes every PushButton face a QPushButton.
        if (p && !p->topLevel && p->kind == FaceKind::PushButton &&
            (p->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && p->face && !p->face->isHidden() &&
            child->IsWindowEnabled())
            return static_cast<QPushButton*>(p->face.data());
    }
    return nullptr;
}

} // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : template_(dialogTemplate), parentAtConstruction_(parent) {}

CDialog::~CDialog() = default;

void CDialog::MapDialogRect(RECT* rect) const {
    // A template already in pixels is left unscaled.
    if (template_.pixels)
        return;
    // Base units of the template font: 6 x 13 pixels at 8 points.
    const int baseX = 6 * template_.pointSize;
    // Example at 8 points: baseX is 48, so 40 units across become mulDiv(40, 48, 32) = 60 pixels;
    // baseY is 104, so 14 units down become mulDiv(14, 104, 64) = 23 pixels.
    const int baseY = 13 * template_.pointSize;
    rect->left = mulDiv(rect->left, baseX, 4 * 8);
    rect->right = mulDiv(rect->right, baseX, 4 * 8);
    rect->top = mulDiv(rect->top, baseY, 8 * 8);
    rect->bottom = mulDiv(rect->bottom, baseY, 8 * 8);
}

BOOL CDialog::createWindow(CWnd* parent) {
    // A dialog that already has a window is not created a second time.
    if (m_hWnd)
        return FALSE;
    // A WS_CHILD template (a property page) makes a child of parent at the template's place in its client
    // area; any other a top-level window placed from parent's top-left corner.
    const bool child = (template_.style & WS_CHILD) && parent && parent->m_hWnd;
    RECT r{template_.x, template_.y, template_.x + template_.cx, template_.y + template_.cy};
    MapDialogRect(&r);
    if (!child && parent && parent->m_hWnd) {
        RECT pr;
        parent->GetWindowRect(&pr);
        r.left += pr.left;
        r.right += pr.left;
        r.top += pr.top;
        r.bottom += pr.top;
    }
    // WS_VISIBLE is removed, so the window first shows only when DoModal or Create shows it, after
    // OnInitDialog has run; a top-level dialog also loses WS_CHILD.
    const DWORD style = child ? template_.style & ~WS_VISIBLE : template_.style & ~(WS_VISIBLE | WS_CHILD);
    if (!CreateEx(template_.exStyle, L"#32770", template_.caption.c_str(), style, r, parent,
                  static_cast<UINT>(template_.id)))
        return FALSE;
    // The client area is the template's size, whatever frame the window system adds.
    if (child)
        part()->face->resize(r.right - r.left, r.bottom - r.top);
    else
        platform::mfc::ResizeTopLevel(*part(), QSize(r.right - r.left, r.bottom - r.top));
    for (const DialogItem& item : template_.items) {
        RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(&ir);
        std::unique_ptr<CWnd> control = controlObject(item.className, item.style);
        control->CreateEx(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, ir, this,
                          static_cast<UINT>(item.id));
        // The dialog's window part keeps ownership of the control objects once they are made.
        part()->spares.push_back(std::move(control));
    }
    // As a dialog gives its controls its font: the owner-drawn ones draw their texts in it too.
    SetFont(template_.font, mulDiv(template_.pointSize, 96, 72));
    if ((template_.style & DS_CENTER) && !child)
        CenterWindow();
    // Runs after every control exists, so an override can look them up and fill them in.
    OnInitDialog();
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    const platform::mfc::KeyboardReturn keyboard; // given back once the window is gone
    modal_ = true;
    // A loop that ends without EndDialog therefore reports IDCANCEL; endCalled_ is reset so a call
    // from an earlier run does not count.
    result_ = IDCANCEL;
    endCalled_ = false;
    CWnd* parent = parentAtConstruction_;
    if (!createWindow(parent)) {
        modal_ = false;
        // -1 means the window could not be made; OnInitDialog has not run.
        return -1;
    }
    if (modalHook()) {
        const INT_PTR answer = modalHook()(*this);
        // An EndDialog call made while the hook ran takes precedence over the hook's own answer.
        if (!endCalled_)
            result_ = static_cast<int>(answer);
    } else if (!endCalled_) {
        const platform::mfc::ModalRun run(*this, parent); // the owner waits, its other windows do not
        ShowWindow(SW_SHOW);
        part()->face->activateWindow(); // the keyboard comes here, with or without a window manager
        const int code = platform::mfc::RunModalLoop(&loop_);
        // A loop ended by a quit, rather than by EndDialog, counts as cancel.
        if (code == platform::mfc::kLoopQuit)
            result_ = IDCANCEL;
    }
    // Reached on every path once the window exists, so a modal dialog never outlives DoModal.
    DestroyWindow();
    modal_ = false;
    return result_;
}

BOOL CDialog::Create(CWnd* parent) {
    modal_ = false;
    if (!createWindow(parent ? parent : parentAtConstruction_))
        return FALSE;
    if (template_.style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    endCalled_ = true;
    // A modal dialog ends its nested loop with the result; a modeless one is only hidden, and its
    // window stays.
    if (modal_)
        platform::mfc::EndModalLoop(loop_, result);
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A handler found by the base class takes priority over the IDOK/IDCANCEL defaults.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    const WORD code = HIWORD(wParam);
    // Only codes 0 and 1 (a button click or menu item, and an accelerator) go on; any other
    // notification from a control whose ID is IDOK or IDCANCEL is not treated as OK or Cancel.
    if (code > 1)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

void CDialog::OnClose() {
    OnCancel();
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    CWnd* focus = CWnd::FromHandle(msg->hwnd);
    const FaceKind kind = focus && focus->part() ? focus->part()->kind : FaceKind::Plain;
    switch (msg->wParam) {
    case VK_RETURN:
        if (kind == FaceKind::PushButton) {
            // Enter on a focused push button clicks that button rather than the default one.
            static_cast<QPushButton*>(focus->part()->face.data())->click();
            return TRUE;
        }
        // A multi-line edit keeps Enter for itself, as a new line.
        if (kind == FaceKind::Edit && focus->part() &&
            qobject_cast<QPlainTextEdit*>(focus->part()->face.data()))
            return FALSE;
        if (QPushButton* button = defaultButton(*this)) {
            button->click();
            return TRUE;
        }
        // With no usable default button, Enter still acts as a click on IDOK.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    case VK_ESCAPE:
        // Escape always becomes IDCANCEL, whichever control has the focus.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    default:
        return FALSE;
    }
}

namespace platform::mfc {

// Passing an empty function brings back the dialog's own modal loop.
void SetModalHook(ModalHook hook) {
    modalHook() = std::move(hook);
}

} // namespace platform::mfc
