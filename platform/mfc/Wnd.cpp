/*
 * Emulates a Win32-style window object on top of Qt widgets. Each CWnd owns a WindowPart that
 * holds a message-window handle made by CreateMessageWindow, the widget that draws it (its face),
 * and its parent, children, spares and drawing state. A registry maps each handle to its CWnd, so
 * the system routes messages through dispatch into WindowProc. WindowProc tries mapped handlers
 * first, then the virtual On* hooks, then DefWindowProc. Geometry, visibility, text, font and
 * focus calls become calls on the face, so a part must have a face before most of them do
 * anything.
 */
#include "platform/mfc/Wnd.h"

#include "platform/gdi/WindowDc.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/Region.h"
#include "platform/mfc/detail/Faces.h"
#include "platform/mfc/detail/Placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <unordered_map>

using platform::mfc::FaceKind;
using platform::mfc::WindowPart;

namespace {

// Holds every CWnd that currently owns a handle; attachPart adds an entry and detachPart erases
// it. As a function-local static it is built on first use.
std::unordered_map<HWND, CWnd*>& objects() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// The callback given to each message window. A handle with no registered object, such as one
// already detached, gets 0.
LRESULT dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}

// GET_X_LPARAM and GET_Y_LPARAM sign-extend each 16-bit half, so a point left of or above the
// origin stays negative.
POINT pointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// The size the window frame adds around the client area. For example, a frame of 810x630 around a
// geometry of 800x600 gives 10x30.
QSize frameExtra(const QWidget* face) {
    return face->frameGeometry().size() - face->geometry().size();
}

} // namespace

// Unordered map iteration, so the order in which windows are posted to is unspecified.
void platform::mfc::PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    for (const auto& [hwnd, wnd] : objects())
        if (wnd->part() && wnd->part()->topLevel)
            ::PostMessage(hwnd, message, wParam, lParam);
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // The handlers may reach members of the derived object, which is gone by now.
    messages_.clear();
    commands_.clear();
    notifies_.clear();
    wmNotifies_.clear();
    ranges_.clear();
    updates_.clear();
    // A qualified call, so an override of DestroyWindow in a derived class is not reached from
    // here.
    CWnd::DestroyWindow();
}

// Returns nullptr for an unknown handle and for an object whose part was detached.
CWnd* CWnd::FromHandle(HWND hwnd) {
    auto it = objects().find(hwnd);
    return it == objects().end() ? nullptr : it->second;
}

// A second call on a window that already has a part fails and leaves the existing window as it is.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
    if (part_)
        return FALSE;
    platform::mfc::EnsureToolkit();
    platform::mfc::InstallKeyboardBridge();
    // The part is registered before its face exists; MoveWindow below needs the face that
    // CreateFace sets.
    auto part = std::make_unique<WindowPart>();
    part->hwnd = platform::CreateMessageWindow(dispatch);
    part->kind = platform::mfc::KindOf(className ? className : L"", style);
    part->id = static_cast<int>(id);
    part->style = style;
    part->exStyle = exStyle;
    part->parent = parent;
    // A window with WS_CHILD but no parent still counts as top-level.
    part->topLevel = !(style & WS_CHILD) || !parent;
    WindowPart* raw = part.get();
    attachPart(std::move(part));
    // An owned top-level window is a toolkit window of its owner's, so that a modal window of the owner's
    // family does not lock it out and it stays above its owner.
    QWidget* parentFace = parent && parent->part_ ? parent->part_->face.data() : nullptr;
    platform::mfc::CreateFace(*raw, parentFace, text ? text : L"");
    if (parent && parent->part_)
        parent->part_->children.push_back(this);
    // For a top-level window the rect is the outer size including the frame, which SetWindowPos
    // turns into a client size.
    MoveWindow(rect, FALSE);
    // Only top-level windows are shown here; a child's visibility is left to its face.
    if (raw->topLevel && (style & WS_VISIBLE))
        raw->face->show();
    return TRUE;
}

// The handle is taken from the part, so a null part leaves m_hWnd null and adds nothing to the
// registry.
void CWnd::attachPart(std::unique_ptr<WindowPart> part) {
    part_ = std::move(part);
    m_hWnd = part_ ? part_->hwnd : nullptr;
    if (m_hWnd)
        objects()[m_hWnd] = this;
}

// The returned part keeps its handle, but FromHandle no longer finds this object for it.
std::unique_ptr<WindowPart> CWnd::detachPart() {
    if (m_hWnd)
        objects().erase(m_hWnd);
    m_hWnd = nullptr;
    return std::move(part_);
}

// Takes over a placeholder control the parent made for this id. The part moves from the spare to
// this object, the handle is re-registered to this, and this replaces the spare in the parent's
// children. The spare then dies partless, so its destructor's DestroyWindow returns FALSE.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (part_ || !parent || !parent->part_)
        return FALSE;
    auto& spares = parent->part_->spares;
    auto it = std::find_if(spares.begin(), spares.end(), [id](const std::unique_ptr<CWnd>& c) {
        return c->GetDlgCtrlID() == static_cast<int>(id);
    });
    if (it == spares.end())
        return FALSE;
    std::unique_ptr<CWnd> spare = std::move(*it);
    spares.erase(it);
    attachPart(spare->detachPart());
    std::replace(parent->part_->children.begin(), parent->part_->children.end(), spare.get(), this);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!part_)
        return FALSE;
    // A copy, since each child's DestroyWindow removes that child from this very list.
    const std::vector<CWnd*> children = part_->children;
    for (CWnd* child : children)
        child->DestroyWindow();
    part_->spares.clear();
    ::DestroyWindow(part_->hwnd); // WM_DESTROY, while this object still answers for the handle
    // Unlinks from the parent only after WM_DESTROY, so OnDestroy can still reach the parent's
    // children.
    if (CWnd* parent = part_->parent; parent && parent->part_) {
        auto& siblings = parent->part_->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    platform::gdi::SetLayerObserver(part_->hwnd, {});
    platform::gdi::RemoveWindowLayer(part_->hwnd);
    // Detaches before deleting the face, so later messages for this handle find no object.
    std::unique_ptr<WindowPart> part = detachPart();
    delete part->face.data();
    return TRUE;
}

// A handler registered with MapMessage wins over everything, including WM_COMMAND and WM_NOTIFY
// routing. Messages the hooks do not consume, and unhandled commands and notifications, fall
// through to DefWindowProc.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (runMapped(message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_NOTIFY:
        if (OnNotify(wParam, lParam, &result))
            return result;
        break;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_NCHITTEST:
        return OnNcHitTest(pointOf(lParam));
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), pointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), pointOf(lParam));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), pointOf(lParam));
        return 0;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_KEYDOWN:
        // The low word of lParam is the repeat count; the flags argument is always 0.
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), 0);
        return 0;
    case WM_SIZE:
        // Width and height come packed in lParam, as with a move point.
        OnSize(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), pointOf(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

// Gives windows with no part 0. For the owner-drawn kinds it tracks press, hover and capture in
// the part and turns a completed press into BN_CLICKED for the parent.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!part_)
        return 0;
    WindowPart& p = *part_;
    const bool ownerButton = p.kind == FaceKind::OwnerButton;
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        // Only owner-drawn buttons and statics get a DrawItem call; other kinds paint nothing
        // here.
        if (ownerButton || p.kind == FaceKind::OwnerStatic) {
            DRAWITEMSTRUCT item;
            item.CtlType = ownerButton ? ODT_BUTTON : ODT_STATIC;
            item.CtlID = static_cast<UINT>(p.id);
            item.hwndItem = m_hWnd;
            item.pDC = &dc;
            GetClientRect(&item.rcItem);
            // Drawn as selected only while pressed and the pointer is still over the button, so
            // dragging off shows it raised again.
            if (p.pressed && p.hot)
                item.itemState |= ODS_SELECTED;
            if (!IsWindowEnabled())
                item.itemState |= ODS_DISABLED;
            if (p.hot)
                item.itemState |= ODS_HOTLIGHT;
            if (IsFocused())
                item.itemState |= ODS_FOCUS;
            DrawItem(&item);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        // Fills only for a top-level window given a DC, but always reports the background as
        // erased.
        if (p.topLevel && wParam) {
            RECT r;
            GetClientRect(&r);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, RGB(240, 240, 240));
        }
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_LBUTTONDOWN:
        if (ownerButton && IsWindowEnabled()) {
            // The captured flag is what lets the later button-up count; disabled buttons never set
            // it.
            p.pressed = p.hot = p.captured = true;
            Invalidate(FALSE);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (ownerButton) {
            RECT r;
            GetClientRect(&r);
            const bool inside = CRect(r).PtInRect(pointOf(lParam));
            // Repaints only when the pointer crosses the client edge, not on every move.
            if (inside != p.hot) {
                p.hot = inside;
                Invalidate(FALSE);
            }
        }
        return 0;
    case WM_MOUSELEAVE:
        if (ownerButton && p.hot) {
            p.hot = false;
            Invalidate(FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (ownerButton && p.captured) {
            RECT r;
            GetClientRect(&r);
            // A click needs press, release inside, and still enabled. For example, press, drag out
            // and release outside sends nothing.
            const bool click = p.pressed && CRect(r).PtInRect(pointOf(lParam)) && IsWindowEnabled();
            p.pressed = p.captured = false;
            Invalidate(FALSE);
            // BN_CLICKED goes in the high word, so runCommand takes the command map path for it.
            if (click && p.parent)
                p.parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(p.id), BN_CLICKED),
                                      reinterpret_cast<LPARAM>(m_hWnd));
        }
        return 0;
    case BM_GETCHECK:
        // A face that is not a checkable button answers 0.
        if (auto* button = qobject_cast<QAbstractButton*>(p.face.data()); button && button->isCheckable())
            return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK:
        // Any value other than BST_CHECKED, BST_INDETERMINATE included, unchecks.
        if (auto* button = qobject_cast<QAbstractButton*>(p.face.data()); button && button->isCheckable())
            button->setChecked(wParam == BST_CHECKED);
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_CONTEXTMENU:
        // A child leaves its context menu to its parent (the video area to the main window).
        if (!p.topLevel && p.parent)
            p.parent->SendMessage(WM_CONTEXTMENU, wParam, lParam);
        return 0;
    // A change to the window's drawing layer repaints the face.
    case platform::mfc::kLayerChangedMessage:
        Invalidate(FALSE);
        return 0;
    // Unknown messages are answered with 0.
    default:
        return 0;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// These four wrappers do nothing and return 0 or FALSE once the handle is gone.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? ::SendMessage(m_hWnd, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? ::PostMessage(m_hWnd, message, wParam, lParam) : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    return m_hWnd ? ::SetTimer(m_hWnd, id, elapseMs, proc) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return m_hWnd ? ::KillTimer(m_hWnd, id) : FALSE;
}

CWnd* CWnd::GetParent() const {
    return part_ ? part_->parent : nullptr;
}

// Only non-top-level children match, so owned top-level windows in the list are skipped; with
// duplicate ids the first child wins.
CWnd* CWnd::GetDlgItem(int id) const {
    if (!part_)
        return nullptr;
    for (CWnd* child : part_->children)
        if (child->part_ && !child->part_->topLevel && child->part_->id == id)
            return child;
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return part_ ? part_->id : 0;
}

// Returns a copy, so the caller may destroy children while iterating it.
std::vector<CWnd*> CWnd::Children() const {
    return part_ ? part_->children : std::vector<CWnd*>{};
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) {
    SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);
    if (repaint)
        Invalidate();
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
    // Converts corners to position and size; for example {10,20,110,70} gives 10,20 with size
    // 100x50.
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

// The insert-after window is ignored. Negative sizes are clamped to 0.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
    if (!part_ || !part_->face)
        return FALSE;
    QWidget* face = part_->face;
    cx = std::max(0, cx);
    cy = std::max(0, cy);
    // A top-level size is the outer size: the frame extra is subtracted to get the client size.
    // For example, an outer width of 810 with a 10 extra gives 800, and never below 0.
    if (part_->topLevel) {
        const QSize extra = frameExtra(face);
        if (!(flags & SWP_NOSIZE))
            platform::mfc::ResizeTopLevel(
                *part_, QSize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height())));
        if (!(flags & SWP_NOMOVE)) {
            // The toolkit can believe a window where it is not: it reads the place again while a window
            // manager frames the window, and may hear of no move after. A move to where it believes the
            // window is goes to the window system all the same, which then tells the toolkit where the
            // window is.
            const bool believedThere = face->pos() == QPoint(x, y);
            platform::mfc::StopCentring(*face);
            face->move(x, y);
            if (believedThere && face->isVisible() && face->windowHandle())
                face->windowHandle()->setFramePosition(QPoint(x, y));
        }
    } else {
        // Child coordinates are relative to the parent face, with no frame to subtract.
        if (!(flags & SWP_NOSIZE))
            face->resize(cx, cy);
        if (!(flags & SWP_NOMOVE))
            face->move(x, y);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    // & binds before &&, so this reads as a frame change on a top-level window.
    if (flags & SWP_FRAMECHANGED && part_->topLevel)
        platform::mfc::ApplyTopLevelFlags(*part_);
    return TRUE;
}

// Always has its origin at 0,0. Without a face it is an empty rect.
void CWnd::GetClientRect(RECT* rect) const {
    *rect = RECT{0, 0, 0, 0};
    if (part_ && part_->face)
        *rect = RECT{0, 0, part_->face->width(), part_->face->height()};
}

void CWnd::GetWindowRect(RECT* rect) const {
    *rect = RECT{0, 0, 0, 0};
    if (!part_ || !part_->face)
        return;
    QWidget* face = part_->face;
    // A top-level window reports its frame, decorations included. A child reports its own top-left
    // mapped to the screen plus its size.
    QRect r = part_->topLevel ? face->frameGeometry() : QRect(face->mapToGlobal(QPoint(0, 0)), face->size());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::ScreenToClient(POINT* point) const {
    if (part_ && part_->face) {
        const QPoint l = part_->face->mapFromGlobal(QPoint(point->x, point->y));
        *point = POINT{l.x(), l.y()};
    }
}

void CWnd::ScreenToClient(RECT* rect) const {
    POINT tl{rect->left, rect->top};
    POINT br{rect->right, rect->bottom};
    ScreenToClient(&tl);
    ScreenToClient(&br);
    *rect = RECT{tl.x, tl.y, br.x, br.y};
}

void CWnd::CenterWindow() {
    if (!part_ || !part_->face)
        return;
    // Over the owner: the top-level window of the parent (a page's sheet).
    CWnd* owner = part_->parent;
    platform::mfc::CentreOverOwner(*part_->face, owner && owner->part_ ? owner->part_->face.data() : nullptr);
}

// Falls back from the window's screen to the primary screen, and to 1024x768 if there is no screen
// at all; availableGeometry leaves out areas reserved by the desktop.
void CWnd::GetWorkArea(RECT* area) const {
    const QScreen* screen = part_ && part_->face ? part_->face->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    *area = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The whole screen geometry, unlike GetWorkArea.
void CWnd::GetMonitorArea(RECT* area) const {
    const QScreen* screen = part_ && part_->face ? part_->face->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    *area = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL CWnd::SetForegroundWindow() {
    if (!part_ || !part_->face)
        return FALSE;
    QWidget* window = part_->face->window();
    window->raise();
    window->activateWindow(); // without a window manager the toolkit gives it the input focus itself
    return TRUE;
}

// Returns whether the window was visible before. Any command not listed here, SW_SHOW and
// SW_SHOWNA among them, is a plain show.
BOOL CWnd::ShowWindow(int command) {
    if (!part_ || !part_->face)
        return FALSE;
    QWidget* face = part_->face;
    // isHidden is the widget's own hidden flag, so a child not hidden itself counts as visible
    // inside a hidden parent.
    const BOOL wasVisible = !face->isHidden();
    switch (command) {
    case SW_HIDE:
        face->hide();
        break;
    case SW_MINIMIZE:
        face->showMinimized();
        break;
    case SW_MAXIMIZE:
        face->showMaximized();
        break;
    case SW_RESTORE:
        face->showNormal();
        break;
    default:
        face->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return part_ && part_->face && part_->face->isVisible();
}

// Returns whether it was disabled before. Disabling clears press, capture and hover, so an
// owner-drawn button is not left drawn pressed and a later button-up cannot click.
BOOL CWnd::EnableWindow(BOOL enable) {
    if (!part_ || !part_->face)
        return FALSE;
    const BOOL wasDisabled = !IsWindowEnabled();
    part_->face->setEnabled(enable != FALSE);
    if (!enable) {
        part_->pressed = part_->captured = part_->hot = false;
    }
    part_->face->update();
    return wasDisabled;
}

// WA_ForceDisabled is set only by disabling this widget itself, so a control inside a disabled
// parent still reports enabled here. A non-empty disabledBy also counts as disabled.
BOOL CWnd::IsWindowEnabled() const {
    return part_ && part_->face && !part_->face->testAttribute(Qt::WA_ForceDisabled) &&
           part_->disabledBy.empty();
}

BOOL CWnd::IsIconic() const {
    return part_ && part_->face && part_->face->isMinimized();
}

// The stored visible and disabled bits are dropped and rebuilt from the face's live state.
DWORD CWnd::GetStyle() const {
    if (!part_)
        return 0;
    DWORD style = part_->style & ~(WS_VISIBLE | WS_DISABLED);
    if (part_->face && !part_->face->isHidden())
        style |= WS_VISIBLE;
    if (!IsWindowEnabled())
        style |= WS_DISABLED;
    return style;
}

DWORD CWnd::GetExStyle() const {
    return part_ ? part_->exStyle : 0;
}

// The third argument is ignored; a top-level window reapplies its flags at once.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    if (!part_)
        return FALSE;
    part_->style = (part_->style & ~remove) | add;
    if (part_->topLevel)
        platform::mfc::ApplyTopLevelFlags(*part_);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    if (!part_)
        return FALSE;
    part_->exStyle = (part_->exStyle & ~remove) | add;
    if (part_->topLevel)
        platform::mfc::ApplyTopLevelFlags(*part_);
    return TRUE;
}

// The face kind decides the cast and which widget call receives the text. Any other kind keeps the
// text in the part, as the title of a top-level window.
void CWnd::SetWindowText(const std::wstring& text) {
    if (!part_ || !part_->face)
        return;
    QWidget* face = part_->face;
    const QString q = QString::fromStdWString(text);
    switch (part_->kind) {
    case FaceKind::PushButton:
    case FaceKind::CheckBox:
    case FaceKind::RadioButton:
        static_cast<QAbstractButton*>(face)->setText(q);
        break;
    case FaceKind::Static:
        static_cast<QLabel*>(face)->setText(q);
        break;
    case FaceKind::Edit:
        // CRs are stripped because the widget uses bare LFs; for example "a\r\nb" becomes "a\nb",
        // and GetWindowText adds them back.
        if (auto* multi = qobject_cast<QPlainTextEdit*>(face))
            multi->setPlainText(QString(q).remove(QLatin1Char('\r')));
        else
            static_cast<QLineEdit*>(face)->setText(q);
        break;
    case FaceKind::Combo:
        // An editable combo takes the text directly. Otherwise the matching item is selected, and
        // findText gives -1 when there is none, which clears the selection.
        if (auto* combo = static_cast<QComboBox*>(face); combo->lineEdit())
            combo->lineEdit()->setText(q);
        else
            combo->setCurrentIndex(combo->findText(q));
        break;
    default:
        part_->text = text;
        if (part_->topLevel)
            face->setWindowTitle(q);
        face->update();
        break;
    }
}

std::wstring CWnd::GetWindowText() const {
    if (!part_ || !part_->face)
        return {};
    QWidget* face = part_->face;
    switch (part_->kind) {
    case FaceKind::PushButton:
    case FaceKind::CheckBox:
    case FaceKind::RadioButton:
        return static_cast<QAbstractButton*>(face)->text().toStdWString();
    case FaceKind::Static:
        return static_cast<QLabel*>(face)->text().toStdWString();
    case FaceKind::Edit:
        if (auto* multi =
                qobject_cast<QPlainTextEdit*>(face)) // lines end in CR LF, as an edit control has them
            return multi->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdWString();
        return static_cast<QLineEdit*>(face)->text().toStdWString();
    case FaceKind::Combo:
        return static_cast<QComboBox*>(face)->currentText().toStdWString();
    default:
        return part_->text;
    }
}

void CWnd::SetFocus() {
    if (!part_ || !part_->face)
        return;
    // As the system's SetFocus, it activates the window's top-level window too: without a window manager
    // nobody else would, and the keys would follow the pointer.
    QWidget* window = part_->face->window();
    // Activates only a visible window that is not already active.
    if (window->isVisible() && !window->isActiveWindow())
        window->activateWindow();
    part_->face->setFocus(Qt::OtherFocusReason);
}

BOOL CWnd::IsFocused() const {
    return part_ && part_->face && part_->face->hasFocus();
}

// The erase flag is ignored. While SetRedraw(FALSE) is in force nothing is queued.
void CWnd::Invalidate(BOOL) {
    if (part_ && part_->face && part_->redraw)
        part_->face->update();
}

// A null rect invalidates the whole window. Otherwise the rect's right and bottom edges become a
// width and height.
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    if (!rect) {
        Invalidate(erase);
        return;
    }
    if (part_ && part_->face && part_->redraw)
        part_->face->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
}

// Paints at once, and only when visible and redraw is on.
void CWnd::UpdateWindow() {
    if (part_ && part_->face && part_->face->isVisible() && part_->redraw)
        part_->face->repaint();
}

// Only RDW_INVALIDATE, RDW_ERASE and RDW_UPDATENOW are used; other flags are ignored.
BOOL CWnd::RedrawWindow(const RECT* rect, UINT flags) {
    if (!part_)
        return FALSE;
    if (flags & RDW_INVALIDATE)
        InvalidateRect(rect, (flags & RDW_ERASE) != 0);
    if (flags & RDW_UPDATENOW)
        UpdateWindow();
    return TRUE;
}

// The flag gates Invalidate, InvalidateRect and UpdateWindow, and also switches the widget's own
// updates.
void CWnd::SetRedraw(BOOL redraw) {
    if (!part_)
        return;
    part_->redraw = redraw != FALSE;
    if (part_->face)
        part_->face->setUpdatesEnabled(part_->redraw);
}

// Sets the widget font and keeps a matching CFont in the part. Children without a font of their
// own inherit it, but then they have one: a second SetFont on the dialog with another face leaves
// them on the first.
void CWnd::SetFont(const std::wstring& face, int pixelHeight, bool bold) {
    if (!part_ || !part_->face)
        return;
    part_->face->setFont(platform::mfc::MapFont(face, pixelHeight, bold));
    part_->font = std::make_unique<CFont>();
    part_->font->CreateFont(pixelHeight, face, bold);
    for (CWnd* child : part_->children) // the controls of a dialog take its font
        if (child->part_ && !child->part_->topLevel && !child->part_->font)
            child->SetFont(face, pixelHeight, bold);
    part_->face->update();
}

// A null region removes the mask; otherwise the mask is the union of the region's rects. Always
// returns 1 when a face exists.
int CWnd::SetWindowRgn(const CRgn* region, BOOL redraw) {
    if (!part_ || !part_->face)
        return 0;
    if (!region) {
        part_->face->clearMask();
    } else {
        QRegion mask;
        for (const RECT& r : region->rects())
            mask += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        part_->face->setMask(mask);
    }
    if (redraw)
        Invalidate();
    return 1;
}

// Only windows with WS_EX_LAYERED accept this. The colour key is only stored in the part. Alpha
// maps onto opacity, so 128 gives about 0.502.
BOOL CWnd::SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags) {
    if (!part_ || !part_->face || !(part_->exStyle & WS_EX_LAYERED))
        return FALSE;
    constexpr DWORD kColourKey = 0x1;
    constexpr DWORD kAlpha = 0x2;
    part_->colourKeyed = (flags & kColourKey) != 0;
    part_->colourKey = key;
    if (flags & kAlpha)
        part_->face->setWindowOpacity(alpha / 255.0);
    return TRUE;
}

void CWnd::SetTopMost(bool topMost) {
    // Goes through ModifyStyleEx, so a top-level window reapplies its flags.
    if (topMost)
        ModifyStyleEx(0, WS_EX_TOPMOST);
    else
        ModifyStyleEx(WS_EX_TOPMOST, 0);
}

bool CWnd::IsTopMost() const {
    return (GetExStyle() & WS_EX_TOPMOST) != 0;
}

// Toggles only the full-screen bit, keeping others such as maximized.
void CWnd::SetFullScreen(bool fullScreen) {
    if (!part_ || !part_->face || !part_->topLevel)
        return;
    QWidget* face = part_->face;
    face->setWindowState(fullScreen ? face->windowState() | Qt::WindowFullScreen
                                    : face->windowState() & ~Qt::WindowFullScreen);
}

// IDI_INFORMATION gets the information icon and anything else the computer icon; the second
// argument is ignored.
void CWnd::SetIcon(int systemIcon, BOOL) {
    if (!part_ || !part_->face)
        return;
    const QStyle::StandardPixmap pixmap =
        systemIcon == IDI_INFORMATION ? QStyle::SP_MessageBoxInformation : QStyle::SP_ComputerIcon;
    part_->face->setWindowIcon(part_->face->style()->standardIcon(pixmap));
}

// Handlers run in registration order, each with a CCmdUI aimed at its control; ids with no child
// control are skipped.
void CWnd::UpdateDialogControls() {
    for (auto& [id, handler] : updates_) {
        CWnd* control = GetDlgItem(static_cast<int>(id));
        if (!control)
            continue;
        CCmdUI ui;
        ui.m_nID = id;
        ui.m_pOther = control;
        handler(&ui);
    }
}

// Only the first handler registered for the id runs; the caller's CCmdUI is passed as it is.
bool CWnd::UpdateCommandUI(CCmdUI* ui) {
    for (auto& [id, handler] : updates_)
        if (id == ui->m_nID) {
            handler(ui);
            return true;
        }
    return false;
}

int CWnd::MessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
    return ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), type);
}

// A second mapping for the same message replaces the first.
void CWnd::MapMessage(UINT message, MessageHandler handler) {
    messages_[message] = std::move(handler);
}

void CWnd::MapCommand(UINT id, CommandHandler handler) {
    commands_[id] = std::move(handler);
}

void CWnd::MapNotify(UINT id, WORD code, CommandHandler handler) {
    // The code goes in the high 16 bits and the low 16 bits of the id below it, the layout of a
    // WM_COMMAND wParam; for example id 1001 with code 5 is (5<<16)|1001.
    notifies_[(static_cast<DWORD>(code) << 16) | (id & 0xFFFF)] = std::move(handler);
}

void CWnd::MapWmNotify(UINT id, UINT code, NotifyHandler handler) {
    // A 64-bit key: the code in the high half and the whole id in the low half.
    wmNotifies_[(static_cast<ULONGLONG>(code) << 32) | id] = std::move(handler);
}

// Ranges are tried in the order added, so where two overlap the earlier one takes the shared ids.
void CWnd::MapCommandRange(UINT first, UINT last, RangeHandler handler) {
    ranges_.push_back(Range{first, last, std::move(handler)});
}

// A vector, so duplicate ids are kept, and all run in UpdateDialogControls.
void CWnd::MapUpdateUI(UINT id, UpdateHandler handler) {
    updates_.emplace_back(id, std::move(handler));
}

bool CWnd::runMapped(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto it = messages_.find(message);
    if (it == messages_.end())
        return false;
    MessageHandler handler = it->second; // a handler may replace its own entry
    result = handler(wParam, lParam);
    return true;
}

// An exact id and code mapping is tried first. Only codes 0 and 1 reach the command map and the
// ranges. For example, an edit's change code is above 1, so only a MapNotify entry can take it.
bool CWnd::runCommand(WPARAM wParam) {
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (auto it = notifies_.find((static_cast<DWORD>(code) << 16) | id); it != notifies_.end()) {
        // Copied for the same reason as in runMapped.
        CommandHandler handler = it->second;
        handler();
        return true;
    }
    if (code > 1)
        return false; // a control notification other than a click
    if (auto it = commands_.find(id); it != commands_.end()) {
        CommandHandler handler = it->second;
        handler();
        return true;
    }
    for (const Range& r : ranges_)
        if (id >= r.first && id <= r.last) {
            RangeHandler handler = r.handler;
            handler(id);
            return true;
        }
    return false;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return runCommand(wParam) ? TRUE : FALSE;
}

// A null header is not handled. The result starts at 0, so a handler that does not set it answers
// 0.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    auto it =
        wmNotifies_.find((static_cast<ULONGLONG>(header->code) << 32) | static_cast<UINT>(header->idFrom));
    if (it == wmNotifies_.end())
        return FALSE;
    NotifyHandler handler = it->second; // a handler may replace its own entry
    *result = 0;
    handler(header, result);
    return TRUE;
}

void CWnd::OnTimer(UINT_PTR) {}

// The default hooks below feed their message back to DefWindowProc, so an override that calls the
// base keeps the owner-drawn behaviour.
void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

BOOL CWnd::OnEraseBkgnd(CDC* dc) {
    return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
}

void CWnd::DrawItem(LPDRAWITEMSTRUCT) {}

// MAKELPARAM keeps 16 bits per coordinate, and pointOf sign-extends them back, so negative screen
// points survive the round trip.
LRESULT CWnd::OnNcHitTest(POINT screen) {
    return DefWindowProc(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
}

void CWnd::OnLButtonDown(UINT flags, POINT point) {
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CWnd::OnLButtonUp(UINT flags, POINT point) {
    DefWindowProc(WM_LBUTTONUP, flags, MAKELPARAM(point.x, point.y));
}

void CWnd::OnMouseMove(UINT flags, POINT point) {
    DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y));
}

void CWnd::OnMouseLeave() {
    DefWindowProc(WM_MOUSELEAVE, 0, 0);
}

void CWnd::OnKeyDown(UINT, UINT, UINT) {}

void CWnd::OnSize(UINT, int, int) {}

// The window the menu was asked for is passed as its handle, or this window's own handle when none
// is given.
void CWnd::OnContextMenu(CWnd* wnd, POINT screen) {
    DefWindowProc(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd ? wnd->m_hWnd : m_hWnd),
                  MAKELPARAM(screen.x, screen.y));
}

void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}

void CWnd::OnDestroy() {}

void CWnd::OnSetFocus() {}

// The three CCmdUI calls do nothing when no control is attached, as with a CCmdUI passed to
// UpdateCommandUI without one.
void CCmdUI::Enable(BOOL on) {
    if (m_pOther)
        m_pOther->EnableWindow(on);
}

void CCmdUI::SetCheck(int check) {
    if (m_pOther)
        m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetText(const std::wstring& text) {
    if (m_pOther)
        m_pOther->SetWindowText(text);
}
