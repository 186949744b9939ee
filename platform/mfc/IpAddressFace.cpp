/*
 * A four-field address editor: a frame of line edits separated by dot labels, where the frame
 * filters each field's key presses, mouse presses and context menu. Typed digits go through
 * typeDigit, which checks the 0 to 255 range and moves to the next field once a third digit lands
 * at the end. Pastes go through paste, which can fill every field from one dotted address.
 * Out-of-range values go to refuse, which puts 255 in the field and shows a warning. address and
 * setAddress pack and unpack the fields as one 32-bit value, with the first field in the top byte.
 */
#include "platform/mfc/Controls.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/detail/Faces.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace platform::mfc {

namespace {

// The largest value a field may hold; kFieldDigits below is both the field's maximum length and
// the length that triggers the move to the next field.
constexpr int kFieldMax = 255;
constexpr int kFieldDigits = 3;

// Shared by every address face and empty until SetAddressRangeText sets it; an empty function or
// an empty result falls back to the English message in refuse.
std::function<std::wstring()>& rangeText() {
    static std::function<std::wstring()> text;
    return text;
}

// Only one ASCII digit pressed without Ctrl, Alt or Meta counts, so digits of other scripts and
// chords such as Ctrl+1 are left to the field itself.
bool isDigitKey(const QKeyEvent& key) {
    const QString text = key.text();
    return text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80 &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

void SetAddressRangeText(std::function<std::wstring()> text) {
    rangeText() = std::move(text);
}

IpAddressFace::IpAddressFace(HWND hwnd, QWidget* parent) : QFrame(parent), hwnd_(hwnd) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    // The space around and between the fields is theirs: the fields' colour, also when disabled.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Every field after the first gets a dot label before it, and each field has stretch factor 1,
    // so the fields share the width equally.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(kFieldDigits);
        // Digits only, from whatever way text arrives; the range is checked where it is typed or pasted.
        field->setValidator(new QIntValidator(0, 999, field));
        // The frame sees every event of the field before the field does, which is how digits, dots
        // and pastes are checked.
        field->installEventFilter(this);
        layout->addWidget(field, 1);
        fields[i] = field;
    }
}

bool IpAddressFace::eventFilter(QObject* watched, QEvent* event) {
    // Events for anything but a field go to QFrame; for a field, its position in fields is the
    // index that every helper takes.
    const auto at = std::find(fields.begin(), fields.end(), watched);
    if (at == fields.end())
        return QFrame::eventFilter(watched, event);
    const auto index = static_cast<std::size_t>(at - fields.begin());
    if (event->type() == QEvent::ContextMenu) {
        // The menu's Paste takes a dotted address as the keys do.
        QMenu* menu = fields[index]->createStandardContextMenu();
        if (QAction* pasteAction = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
            // Removes the menu's own paste, so that only paste(index) runs and a dotted address is
            // spread over the fields.
            pasteAction->disconnect();
            QObject::connect(pasteAction, &QAction::triggered, this, [this, index] { paste(index); });
        }
        menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        // The menu is built again for each request, so it is freed as soon as exec returns.
        delete menu;
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress)
        movedTo_ = -1; // the user chose the place to type at
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Read and cleared on every key press, so only the key straight after an automatic move sees
    // it: after "192" moves on to field 1, a typed "." does nothing instead of skipping on to
    // field 2.
    const int movedTo = std::exchange(movedTo_, -1);
    if (key->key() == Qt::Key_Period) {
        if (movedTo != static_cast<int>(index) && !fields[index]->text().isEmpty())
            moveOnFrom(index);
        return true; // a dot is never part of a field
    }
    if (key->matches(QKeySequence::Paste)) {
        paste(index);
        return true;
    }
    // Keys such as Backspace and the arrows are left to the field as usual.
    if (!isDigitKey(*key))
        return false;
    typeDigit(index, key->text()[0]);
    return true;
}

// Builds the text the field would hold once the digit replaces the selection, or goes in at the
// cursor, and commits it only if it is 255 or less. For example, with "25" and the cursor at the
// end, 6 gives 256 and is refused, while 5 gives "255" and moves on.
void IpAddressFace::typeDigit(std::size_t index, QChar digit) {
    QLineEdit* field = fields[index];
    QString text = field->text();
    int at = field->cursorPosition();
    if (field->hasSelectedText()) {
        at = field->selectionStart();
        text.remove(at, static_cast<int>(field->selectedText().size()));
    }
    // This is checked after the selection is removed, so a full field whose digits are selected
    // can still be typed over.
    if (text.size() >= kFieldDigits)
        return; // a full field takes no more, as an edit field at its limit
    text.insert(at, digit);
    if (const int value = text.toInt(); value > kFieldMax) {
        refuse(index, value);
        return;
    }
    field->setText(text);
    field->setCursorPosition(at + 1);
    // Moves on only when the third digit lands at the end; a digit inserted inside the field keeps
    // the cursor there.
    if (text.size() == kFieldDigits && at + 1 == kFieldDigits)
        moveOnFrom(index);
}

// Pasting a whole dotted address fills all fields, whichever field received the paste. Trimmed
// text with a single group of up to three digits is typed in digit by digit; any other text is
// ignored.
void IpAddressFace::paste(std::size_t index) {
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch()) {
        // A number alone goes in as typed; anything else is refused.
        static const QRegularExpression number(QStringLiteral("^\\d{1,3}$"));
        if (number.match(text).hasMatch())
            for (const QChar digit : text)
                typeDigit(index, digit);
        return;
    }
    int tooLarge = -1;
    std::size_t tooLargeField = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int value = match.captured(static_cast<int>(i) + 1).toInt();
        if (value > kFieldMax && tooLarge < 0) {
            tooLarge = value;
            tooLargeField = i;
        }
        fields[i]->setText(QString::number(std::min(value, kFieldMax)));
    }
    QLineEdit* last = fields.back();
    last->setFocus(Qt::OtherFocusReason);
    last->setCursorPosition(static_cast<int>(last->text().size()));
    if (tooLarge >= 0)
        refuse(tooLargeField, tooLarge);
}

// Puts 255 in the field, selects it and shows a warning, with %1 in the message replaced by the
// refused number.
void IpAddressFace::refuse(std::size_t index, int typed) {
    QLineEdit* field = fields[index];
    field->setText(QString::number(kFieldMax));
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    std::wstring message = rangeText() ? rangeText()() : std::wstring();
    if (message.empty())
        message = L"%1 is not a valid entry. Type a number from 0 to 255 in this field.";
    if (const std::size_t at = message.find(L"%1"); at != std::wstring::npos)
        message.replace(at, 2, std::to_wstring(typed));
    // The message box runs a loop of its own; the field may be gone when it returns.
    const QPointer<QLineEdit> kept(field);
    ::MessageBox(hwnd_, message.c_str(), window()->windowTitle().toStdWString().c_str(),
                 MB_OK | MB_ICONWARNING);
    if (kept)
        kept->selectAll(); // typing goes on over the number the field was set to
}

// Does nothing from the last field; the next field's text is selected so that the next digit
// replaces it.
void IpAddressFace::moveOnFrom(std::size_t index) {
    if (index + 1 >= fields.size())
        return;
    QLineEdit* next = fields[index + 1];
    next->setFocus(Qt::OtherFocusReason);
    next->selectAll();
    movedTo_ = static_cast<int>(index + 1);
}

// Shifts value left by eight bits before each field, so the first field ends up in the top byte.
// An empty field adds 0 but is not counted, so "192", "168", "", "1" gives 0xC0A80001 and returns
// 3.
int IpAddressFace::address(DWORD& value) const {
    int filled = 0;
    value = 0;
    for (QLineEdit* field : fields) {
        value <<= 8;
        bool ok = false;
        const int n = field->text().toInt(&ok);
        if (ok) {
            ++filled;
            value |= static_cast<DWORD>(std::clamp(n, 0, kFieldMax));
        }
    }
    return filled;
}

// The inverse of address: each field gets one byte, highest first, and all four fields are always
// written, with a zero byte shown as "0".
void IpAddressFace::setAddress(DWORD value) {
    for (int i = 0; i < 4; ++i)
        fields[static_cast<std::size_t>(i)]->setText(QString::number((value >> (24 - 8 * i)) & 0xFF));
}

// Cleared fields count as not filled in address.
void IpAddressFace::clear() {
    for (QLineEdit* field : fields)
        field->clear();
}

} // namespace platform::mfc
