/*
 * Gives the framework-shaped control classes their behaviour on top of toolkit widgets. Each
 * Create goes through CreateEx with the control's Win32 class name. The other methods find the
 * widget behind the window (its face) and act on it, answering with the framework's error values
 * when there is no face of the expected type. CToolTipCtrl keeps one text per control and pushes
 * it to that control's face whenever the text or the activation changes. MessageBox builds a modal
 * toolkit box unless a hook has been set through SetMessageBoxHook, in which case the hook gives
 * the answer.
 */
#include "platform/mfc/Controls.h"

#include "platform/mfc/App.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/detail/Faces.h"
#include "platform/mfc/detail/KeyboardReturn.h"
#include "platform/mfc/detail/Placement.h"
#include "platform/mfc/detail/TaskBar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

using platform::mfc::FaceAs;
using platform::mfc::FaceKind;

namespace {

// A function-local static, so the hook exists however early it is first asked for; an empty hook
// means MessageBox shows a real box.
platform::mfc::MessageBoxHook& messageBoxHook() {
    static platform::mfc::MessageBoxHook hook;
    return hook;
}

} // namespace

BOOL CButton::Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is always added, so a control made here is never a top-level window, whatever style
    // the caller passes.
    return CreateEx(0, L"Button", text.c_str(), style | WS_CHILD, rect, parent, id);
}

int CButton::GetCheck() const {
    // SendMessage is not const, hence the cast; the answer is whatever the button's BM_GETCHECK
    // handling returns, e.g. BST_CHECKED (1) for a ticked box.
    return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK));
}

void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

bool CButton::IsPushed() const {
    // Both flags must hold at once, so a press that has moved off the button does not count; a
    // window with no part is never pushed.
    return part() && part()->pressed && part()->hot;
}

BOOL CStatic::Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"Static", text.c_str(), style | WS_CHILD, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"Edit", L"", style | WS_CHILD, rect, parent, id);
}

void CEdit::LimitText(int characters) {
    // Acts only when the face is a single-line QLineEdit, so a multi-line edit is left as it is;
    // zero or a negative count gives the fallback limit of 32767.
    if (auto* edit = FaceAs<QLineEdit>(this))
        edit->setMaxLength(characters > 0 ? characters : 32767);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"ComboBox", L"", style | WS_CHILD, rect, parent, id);
}

int CComboBox::AddString(const std::wstring& text) {
    auto* combo = FaceAs<QComboBox>(this);
    if (!combo)
        return CB_ERR;
    // Adding the first item to an editable QComboBox makes it current and so replaces the edit
    // text; saving it here lets the typed text be put back afterwards.
    const QString keep = combo->currentText();
    combo->addItem(QString::fromStdWString(text));
    if (combo->lineEdit())
        combo->lineEdit()->setText(keep); // adding an item leaves the edit field as it was
    // Items are appended, so the new one is last: with three items already present the answer is
    // 3.
    return combo->count() - 1;
}

int CComboBox::GetCount() const {
    auto* combo = FaceAs<QComboBox>(this);
    return combo ? combo->count() : 0;
}

std::wstring CComboBox::GetLBText(int index) const {
    auto* combo = FaceAs<QComboBox>(this);
    return combo && index >= 0 && index < combo->count() ? combo->itemText(index).toStdWString()
                                                         : std::wstring();
}

int CComboBox::FindString(int start, const std::wstring& prefix) const {
    auto* combo = FaceAs<QComboBox>(this);
    if (!combo || combo->count() == 0)
        return CB_ERR;
    const QString p = QString::fromStdWString(prefix);
    const int n = combo->count();
    // The search begins just after start and wraps to the top, so start itself is tried last.
    // Example with five items and start 3: items 4, 0, 1, 2, 3 are tested in that order. A start
    // of -1, or one past the end, begins at item 0.
    const int first = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (combo->itemText(i).startsWith(p, Qt::CaseInsensitive))
            return i;
    }
    return CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    auto* combo = FaceAs<QComboBox>(this);
    // Only an index past the end is refused; a negative one reaches setCurrentIndex, which then
    // clears the selection.
    if (!combo || index >= combo->count())
        return CB_ERR;
    combo->setCurrentIndex(index);
    // With the selection cleared, an editable combo's text is emptied as well, so no stale text is
    // left showing.
    if (index < 0 && combo->lineEdit())
        combo->lineEdit()->clear();
    return index;
}

int CComboBox::GetCurSel() const {
    auto* combo = FaceAs<QComboBox>(this);
    return combo ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    auto* combo = FaceAs<QComboBox>(this);
    if (!combo || index < 0 || index >= combo->count())
        return CB_ERR;
    // Stored as qulonglong so a full pointer-width value comes back unchanged in GetItemData.
    combo->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
    auto* combo = FaceAs<QComboBox>(this);
    if (!combo || index < 0 || index >= combo->count())
        return static_cast<DWORD_PTR>(CB_ERR);
    return static_cast<DWORD_PTR>(combo->itemData(index).toULongLong());
}

void CComboBox::ResetContent() {
    if (auto* combo = FaceAs<QComboBox>(this))
        combo->clear();
}

BOOL CComboBox::LimitText(int characters) {
    auto* combo = FaceAs<QComboBox>(this);
    // A drop-list combo has no line edit, so there is nothing to limit and FALSE is returned.
    if (!combo || !combo->lineEdit())
        return FALSE;
    combo->lineEdit()->setMaxLength(characters > 0 ? characters : 32767);
    return TRUE;
}

BOOL CIPAddressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"SysIPAddress32", L"", style | WS_CHILD, rect, parent, id);
}

int CIPAddressCtrl::GetAddress(DWORD& address) const {
    // Zeroed first, so the caller sees 0 even when there is no address face.
    address = 0;
    // The face must be an IpAddressFace; any other face, or none, reports 0 fields.
    auto* ip = part() ? dynamic_cast<platform::mfc::IpAddressFace*>(part()->face.data()) : nullptr;
    return ip ? ip->address(address) : 0;
}

void CIPAddressCtrl::SetAddress(DWORD address) {
    if (auto* ip = part() ? dynamic_cast<platform::mfc::IpAddressFace*>(part()->face.data()) : nullptr)
        ip->setAddress(address);
}

void CIPAddressCtrl::ClearAddress() {
    if (auto* ip = part() ? dynamic_cast<platform::mfc::IpAddressFace*>(part()->face.data()) : nullptr)
        ip->clear();
}

BOOL CToolTipCtrl::Create(CWnd* owner) {
    // Only the owner is recorded and no window is made; success just means an owner was given.
    owner_ = owner;
    return owner != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* control, const std::wstring& text) {
    if (!control)
        return FALSE;
    // Adding and updating share one path, so adding a control a second time replaces its text
    // rather than keeping a second entry.
    UpdateTipText(text, control);
    return TRUE;
}

void CToolTipCtrl::UpdateTipText(const std::wstring& text, CWnd* control) {
    auto it =
        std::find_if(tools_.begin(), tools_.end(), [control](const auto& t) { return t.first == control; });
    if (it == tools_.end())
        tools_.emplace_back(control, text);
    else
        it->second = text;
    // Pushed to the face at once, so the new text shows on the next hover.
    apply(control);
}

void CToolTipCtrl::Activate(BOOL active) {
    active_ = active != FALSE;
    // Every registered control is refreshed, so all tips appear or vanish together.
    for (const auto& t : tools_)
        apply(t.first);
}

std::wstring CToolTipCtrl::GetText(CWnd* control) const {
    auto it =
        std::find_if(tools_.begin(), tools_.end(), [control](const auto& t) { return t.first == control; });
    return it == tools_.end() ? std::wstring() : it->second;
}

void CToolTipCtrl::apply(CWnd* control) const {
    // A control whose face does not exist yet is skipped; its text stays in tools_ and reaches the
    // face on a later apply.
    if (!control->part() || !control->part()->face)
        return;
    // While the control is inactive, the face gets an empty tip, which hides the tip without
    // forgetting its text.
    control->part()->face->setToolTip(active_ ? QString::fromStdWString(GetText(control)) : QString());
}

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Null pointers become empty strings, so both the hook and the box always get valid text.
    const std::wstring t = text ? text : L"";
    const std::wstring c = caption ? caption : L"";
    // A set hook replaces the box entirely: the toolkit is not started and no window appears.
    if (messageBoxHook())
        return messageBoxHook()(owner, t, c, type);
    platform::mfc::EnsureToolkit();
    const platform::mfc::KeyboardReturn keyboard; // given back once the box is gone
    CWnd* wnd = CWnd::FromHandle(owner);
    // An owner with no face gives an unparented box, which CentreOverOwner gets as null.
    QWidget* parent = wnd && wnd->part() ? wnd->part()->face.data() : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdWString(c));
    box.setText(QString::fromStdWString(t));
    // Only the icon bits are looked at; a value outside the four cases leaves the box with no
    // icon.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // Only the button-set bits are looked at; every other value, MB_OK among them, gives a single
    // OK button.
    switch (type & 0xF) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    platform::mfc::CentreOverOwner(box, parent);
    // A box with an owner stays off the task bar; an ownerless box keeps its own entry there.
    if (parent)
        platform::mfc::LeaveOffTaskBar(box);
    // Its keys are its own (Enter the default button, Escape the cancel or only one); without a window
    // manager nobody else gives it the keyboard.
    box.setWindowModality(Qt::ApplicationModal); // as exec makes it, before it shows
    box.show();
    box.activateWindow();
    // exec blocks in the box's own loop until a button, or a key the box handles, ends it.
    const int answer = box.exec();
    // An answer outside Yes, No and Cancel, such as Ok, reports IDOK.
    switch (answer) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

namespace platform::mfc {

// Passing an empty function brings back the real message box.
void SetMessageBoxHook(MessageBoxHook hook) {
    messageBoxHook() = std::move(hook);
}

} // namespace platform::mfc
