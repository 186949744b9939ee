/*
 * Builds the Qt widgets that stand behind the common controls, and turns what the user does in
 * them into the messages the controls' parents expect. CreateCommonFace picks a widget by the
 * part's kind: TabFace, DateTimeFace, ListViewFace and SpinFace are classes, and the trackbar is a
 * plain QSlider wired up by lambdas. Notifications pass through NotifyParent, which sends them
 * synchronously. A parent's handler may therefore destroy the widget in mid-call, so the faces
 * check a QPointer before they touch themselves again. ListViewFace raises quiet_ around its own
 * structural changes so that they raise no LVN_ITEMCHANGED.
 */
#include "platform/mfc/detail/CommonFaces.h"

#include "platform/mfc/CommonControls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace platform::mfc {

namespace {

// The item data lives on the row's column-0 cell as a qulonglong, and notifyState and
// notifyActivate hand it on as lParam.
constexpr int kDataRole = Qt::UserRole;        // an item's data (column 0)
// itemChanged fires for any change to a cell's data, so this stored copy is what lets
// itemChangedCheck tell a real toggle of the check box from a text change.
constexpr int kCheckedRole = Qt::UserRole + 1; // the check state the parent last heard of
// These are the state-image values that LVIS_STATEIMAGEMASK covers.
constexpr UINT kUnchecked = 0x1000;
constexpr UINT kChecked = 0x2000;
// This margin is added both when a column is sized to its heading and when it is sized to its
// widest cell.
constexpr int kCellMargins = 16; // the room a list cell keeps around its text

// Any format other than right or center, including an unknown value, gives left alignment, and the
// text is always centred vertically.
Qt::Alignment alignmentOf(int format) {
    const Qt::Alignment h = format == LVCFMT_RIGHT    ? Qt::AlignRight
                            : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

// Returns null when the handle has no CWnd or the CWnd has no part.
QWidget* faceOf(HWND hwnd) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd && wnd->part() ? wnd->part()->face.data() : nullptr;
}

// The range starts at 0 to 100, as the trackbar's does.
QWidget* createSlider(HWND hwnd, DWORD style, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    if (style & TBS_AUTOTICKS)
        slider->setTickPosition(QSlider::TicksBelow);
    // The CWnd is looked up again on every send, so nothing goes out once the window has been
    // destroyed or has lost its parent.
    auto send = [hwnd](WORD code, int pos) {
        CWnd* self = CWnd::FromHandle(hwnd);
        if (self && self->GetParent())
            ::SendMessage(self->GetParent()->m_hWnd, WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                          reinterpret_cast<LPARAM>(hwnd));
    };
    // While the thumb is held, each move is a TB_THUMBTRACK. Any change made while it is not held
    // (a key, a click on the track) gives TB_THUMBPOSITION followed by TB_ENDTRACK.
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider, send](int pos) {
        if (slider->isSliderDown()) {
            send(TB_THUMBTRACK, pos);
        } else {
            send(TB_THUMBPOSITION, pos);
            send(TB_ENDTRACK, pos);
        }
    });
    // When a drag ends, the final position is reported even if the last move already reported it
    // as TB_THUMBTRACK.
    QObject::connect(slider, &QSlider::sliderReleased, slider, [slider, send] {
        send(TB_THUMBPOSITION, slider->value());
        send(TB_ENDTRACK, slider->value());
    });
    return slider;
}

} // namespace

// The header must be the first member of the record it belongs to (as hdr is in NMLISTVIEW), so
// that the parent can cast the lParam to the whole record. Returns the parent's answer, or 0 when
// the control or its parent is missing.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
    CWnd* self = CWnd::FromHandle(control);
    if (!self || !self->GetParent())
        return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(self->GetDlgCtrlID());
    header->code = code;
    return ::SendMessage(self->GetParent()->m_hWnd, WM_NOTIFY, header->idFrom,
                         reinterpret_cast<LPARAM>(header));
}

// Any kind not listed here, the trackbar among them, gets a slider.
QWidget* CreateCommonFace(WindowPart& part, QWidget* parentFace) {
    switch (part.kind) {
    case FaceKind::Tab:
        return new TabFace(part.hwnd, parentFace);
    case FaceKind::DateTime:
        return new DateTimeFace(part.style, parentFace);
    case FaceKind::ListView:
        return new ListViewFace(part.hwnd, part.style, parentFace);
    case FaceKind::Spin:
        return new SpinFace(part.hwnd, part.style, parentFace);
    default:
        return createSlider(part.hwnd, part.style, parentFace);
    }
}

// DTS_TIMEFORMAT (0x0009) includes the DTS_UPDOWN bit, so both bits must be set. For example,
// style 0x0001 & 0x0009 gives 0x0001, which is a date picker with arrows and no calendar pop-up.
DateTimeFace::DateTimeFace(DWORD style, QWidget* parent)
    : QDateTimeEdit(parent), timeOnly_((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
    // Wall-clock values without a time zone: no daylight-saving gap can move what was set.
    setTimeSpec(Qt::UTC);
    setDisplayFormat(timeOnly_ ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(!timeOnly_ && !(style & DTS_UPDOWN));
    const QDateTime now = QDateTime::currentDateTime();
    // The current local wall-clock time is relabelled as UTC without any conversion, so the fields
    // show the local time.
    setValue(QDateTime(now.date(), now.time(), Qt::UTC));
    // value_ keeps the whole date and time. An edit replaces only the half that is shown, so a
    // time picker keeps the date it was last given, and a date picker keeps the time.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        value_ =
            timeOnly_ ? QDateTime(value_.date(), time(), Qt::UTC) : QDateTime(date(), value_.time(), Qt::UTC);
    });
    // The inner line edit gets the mouse events, so the filter goes on it rather than on this
    // widget.
    lineEdit()->installEventFilter(this);
}

// The call is queued so that it runs after the line edit has handled the release and placed its
// cursor. Only a plain click, which leaves nothing selected, is widened to the field under the
// cursor.
bool DateTimeFace::eventFilter(QObject* watched, QEvent* event) {
    // A click selects the whole field it hits, once the field has taken it (a drag keeps what it selected).
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!lineEdit()->hasSelectedText())
                    selectField(currentSectionIndex());
            },
            Qt::QueuedConnection);
    return QDateTimeEdit::eventFilter(watched, event);
}

// Shift or Ctrl with these keys falls through to the default handling. Left on the first field and
// Right on the last one stay where they are, because of the max and min.
void DateTimeFace::keyPressEvent(QKeyEvent* event) {
    // Home and End select the first and the last field, Left and Right the field before and after.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Home:
            selectField(0);
            return;
        case Qt::Key_End:
            selectField(sectionCount() - 1);
            return;
        case Qt::Key_Left:
            selectField(std::max(0, currentSectionIndex() - 1));
            return;
        case Qt::Key_Right:
            selectField(std::min(sectionCount() - 1, currentSectionIndex() + 1));
            return;
        default:
            break;
        }
    }
    QDateTimeEdit::keyPressEvent(event);
}

// Out-of-range indexes are ignored. This also covers sectionCount() - 1 being -1 when there are no
// sections.
void DateTimeFace::selectField(int index) {
    if (index < 0 || index >= sectionCount())
        return;
    setCurrentSectionIndex(index);
    setSelectedSection(sectionAt(index));
}

// The signals are blocked so that the dateTimeChanged lambda cannot rebuild value_ from a
// half-updated display. value_ is set first and keeps both halves.
void DateTimeFace::setValue(const QDateTime& value) {
    value_ = value;
    const QSignalBlocker quiet(this);
    if (timeOnly_)
        setTime(value.time());
    else
        setDate(value.date());
}

// The tab bar is filtered so that every change of tab the user makes can be refused. With no
// elision and with scroll buttons, each tab text is shown in full.
TabFace::TabFace(HWND hwnd, QWidget* parent) : QTabWidget(parent), hwnd_(hwnd) {
    tabBar()->installEventFilter(this);
    installEventFilter(this);
    tabBar()->setElideMode(Qt::ElideNone);
    tabBar()->setUsesScrollButtons(true);
}

// Returns the index insertTab reports, which can differ from the one asked for when that one is
// past the end.
int TabFace::addTab(int index, const QString& text) {
    // The pages lie over the frame as the owner's children; the tabs own only empty places.
    return insertTab(index, new QWidget, text);
}

// Asks the style for the content rectangle a widget of the given size would have, without resizing
// this one.
QRect TabFace::displayRectAt(const QSize& size) const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

// Measures the frame's overhead at a trial size and adds it to the contents. For example, contents
// of 200x100 give a trial of 240x180; if the display rectangle there is 236x150, the result is
// 240+200-236 by 180+100-150, which is 204x130.
QSize TabFace::sizeForDisplay(const QSize& contents) const {
    const QSize trial = contents + QSize(40, 80);
    return trial + (contents - displayRectAt(trial).size());
}

QRect TabFace::displayRect() const {
    return displayRectAt(size());
}

// An index of -1 (tabAt off the tabs, Left on tab 0), one past the end or the current tab does
// nothing. The same header is reused because NotifyParent fills it in again for each call.
void TabFace::requestSelect(int index) {
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    NMHDR header;
    if (NotifyParent(hwnd_, TCN_SELCHANGING, &header) != 0)
        return;
    QPointer<TabFace> alive(this);
    setCurrentIndex(index);
    if (alive)
        NotifyParent(hwnd_, TCN_SELCHANGE, &header);
}

// Every press is consumed, so the tab bar never switches tabs by itself. A press that is not the
// left button does nothing at all.
bool TabFace::eventFilter(QObject* watched, QEvent* event) {
    // Every change of tab the user makes goes through requestSelect, so the parent may refuse it.
    if (watched == tabBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                requestSelect(tabBar()->tabAt(mouse->position().toPoint()));
            return true;
        }
        // The wheel would switch tabs without the parent being asked.
        case QEvent::Wheel:
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right) {
                requestSelect(currentIndex() + (key == Qt::Key_Left ? -1 : 1));
                return true;
            }
            // Home and End are swallowed, not honoured, and any other key goes on to the tab bar.
            return key == Qt::Key_Home || key == Qt::Key_End;
        }
        default:
            return false;
        }
    }
    // QTabWidget switches pages on Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+PageUp/PageDown without
    // asking the parent, so these keys are consumed here. For any other key this returns false
    // directly.
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        return (key->modifiers() & Qt::ControlModifier) &&
               (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_PageUp ||
                key->key() == Qt::Key_PageDown);
    }
    return QTabWidget::eventFilter(watched, event);
}

// Rows have a fixed height of the font's height plus 4, headings are not clickable, and cells
// cannot be edited.
ListViewFace::ListViewFace(HWND hwnd, DWORD style, QWidget* parent) : QTableWidget(parent), hwnd_(hwnd) {
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(style & LVS_SINGLESEL ? SingleSelection : ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(ScrollPerPixel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ListViewFace::selectionChangedRows);
    connect(this, &QTableWidget::itemChanged, this, &ListViewFace::itemChangedCheck);
}

// The flags are reapplied to every cell. Column 0's check box is reset only when LVS_EX_CHECKBOXES
// itself flips: it becomes unchecked when turned on and is removed when turned off. quiet_ stops
// these changes from reaching the parent as check changes.
void ListViewFace::setExtendedStyle(DWORD exStyle) {
    const bool checksBefore = exStyle_ & LVS_EX_CHECKBOXES;
    exStyle_ = exStyle;
    setShowGrid(exStyle & LVS_EX_GRIDLINES);
    setSelectionBehavior(exStyle & LVS_EX_FULLROWSELECT ? SelectRows : SelectItems);
    const bool checks = exStyle & LVS_EX_CHECKBOXES;
    ++quiet_;
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            if (QTableWidgetItem* cell = item(row, column)) {
                applyFlags(cell, column);
                if (column == 0 && checks != checksBefore) {
                    cell->setData(Qt::CheckStateRole, checks ? QVariant(Qt::Unchecked) : QVariant());
                    cell->setData(kCheckedRole, false);
                }
            }
    --quiet_;
}

// Cells never get ItemIsEditable.
void ListViewFace::applyFlags(QTableWidgetItem* cell, int column) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (column == 0 || (exStyle_ & LVS_EX_FULLROWSELECT))
        flags |= Qt::ItemIsSelectable; // without full-row select only the item's own text selects it
    if (column == 0 && (exStyle_ & LVS_EX_CHECKBOXES))
        flags |= Qt::ItemIsUserCheckable;
    cell->setFlags(flags);
}

// A column with no entry in formats_ is left-aligned. Item data starts at 0, which matches what
// GetItemData returns for a row never given any.
QTableWidgetItem* ListViewFace::makeItem(int column, const QString& text) const {
    auto* cell = new QTableWidgetItem(text);
    const int format = column < static_cast<int>(formats_.size()) ? formats_[column] : LVCFMT_LEFT;
    cell->setTextAlignment(alignmentOf(format));
    applyFlags(cell, column);
    if (column == 0) {
        cell->setData(kDataRole, QVariant::fromValue<qulonglong>(0));
        if (exStyle_ & LVS_EX_CHECKBOXES) {
            cell->setCheckState(Qt::Unchecked);
            cell->setData(kCheckedRole, false);
        }
    }
    return cell;
}

// formats_ must stay parallel to the columns, so it takes the new format at the same index. A
// negative width fits the heading: a 60-pixel heading gives a 76-pixel column.
void ListViewFace::insertColumnAt(int column, const QString& heading, int format, int width) {
    insertColumn(column);
    auto* header = new QTableWidgetItem(heading);
    header->setTextAlignment(alignmentOf(format));
    setHorizontalHeaderItem(column, header);
    formats_.insert(formats_.begin() + column, format);
    setColumnWidth(column, width >= 0 ? width : fontMetrics().horizontalAdvance(heading) + kCellMargins);
    // Every cell has an item, so that a blank sub-item selects as the control's would (or not at all).
    ++quiet_;
    for (int row = 0; row < rowCount(); ++row)
        setItem(row, column, makeItem(column, QString()));
    --quiet_;
}

// An empty column gives just kCellMargins, 16 pixels.
int ListViewFace::widestCell(int column) const {
    int widest = 0;
    for (int row = 0; row < rowCount(); ++row)
        widest = std::max(widest, fontMetrics().horizontalAdvance(cellText(row, column)));
    return widest + kCellMargins;
}

// Negative indexes go to the top and indexes past the end append. For example, row 10 in a 3-row
// list becomes row 3, and that index is returned.
int ListViewFace::insertItemAt(int row, const QString& text) {
    row = std::clamp(row, 0, rowCount());
    ++quiet_;
    insertRow(row);
    for (int column = 0; column < std::max(1, columnCount()); ++column)
        setItem(row, column, makeItem(column, column == 0 ? text : QString()));
    --quiet_;
    return row;
}

// Clearing the whole table takes one call. Otherwise the same index is removed count times,
// because the rows below move up each time. quiet_ keeps the selection lost with the removed rows
// from reaching the parent.
void ListViewFace::removeItems(int row, int count) {
    ++quiet_;
    if (row == 0 && count == rowCount())
        setRowCount(0);
    else
        for (int i = 0; i < count; ++i)
            removeRow(row);
    --quiet_;
}

// The item is replaced only when the cell has no item.
void ListViewFace::setCellText(int row, int column, const QString& text) {
    ++quiet_;
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(text);
    else
        setItem(row, column, makeItem(column, text)); // the item's text before any column was inserted
    --quiet_;
}

QString ListViewFace::cellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

// Only column 0 decides, since without full-row select it is the only selectable cell in a row.
bool ListViewFace::isRowSelected(int row) const {
    return selectionModel()->isSelected(model()->index(row, 0));
}

// Under single selection, ClearAndSelect drops the row that was selected before. quiet_ is not
// raised here, so the parent hears LVN_ITEMCHANGED for each row that changes.
void ListViewFace::setRowSelected(int row, bool selected) {
    QItemSelectionModel::SelectionFlags flags =
        selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    if (selected && selectionMode() == SingleSelection)
        flags = QItemSelectionModel::ClearAndSelect;
    if (exStyle_ & LVS_EX_FULLROWSELECT)
        flags |= QItemSelectionModel::Rows;
    selectionModel()->select(model()->index(row, 0), flags);
}

// Carries the state image only when check boxes are on, so callers see either 0x1000 or 0x2000 in
// that case.
UINT ListViewFace::stateOf(int row) const {
    UINT state = isRowSelected(row) ? LVIS_SELECTED : 0;
    if (exStyle_ & LVS_EX_CHECKBOXES) {
        const QTableWidgetItem* cell = item(row, 0);
        state |= cell && cell->checkState() == Qt::Checked ? kChecked : kUnchecked;
    }
    return state;
}

void ListViewFace::notifyState(int row, UINT oldState, UINT newState) {
    NMLISTVIEW change;
    change.iItem = row;
    change.uOldState = oldState;
    change.uNewState = newState;
    change.uChanged = LVIF_STATE;
    if (const QTableWidgetItem* cell = item(row, 0))
        change.lParam = static_cast<LPARAM>(cell->data(kDataRole).toULongLong());
    NotifyParent(hwnd_, LVN_ITEMCHANGED, &change.hdr);
}

// Indexes arrive one per cell, so the sets reduce them to rows. A row that lost a cell but is
// still selected at column 0 is not reported. For example, with full-row select over 3 columns,
// moving from row 2 to row 5 gives lost {2} and gained {5}: two notifications, with each old state
// rebuilt by flipping LVIS_SELECTED.
void ListViewFace::selectionChangedRows(const QItemSelection& selected, const QItemSelection& deselected) {
    if (quiet_)
        return;
    std::set<int> lost, gained;
    for (const QModelIndex& index : deselected.indexes())
        if (!isRowSelected(index.row()))
            lost.insert(index.row());
    for (const QModelIndex& index : selected.indexes())
        gained.insert(index.row());
    QPointer<ListViewFace> alive(this);
    for (int row : lost) {
        if (!alive)
            return;
        notifyState(row, stateOf(row) | LVIS_SELECTED, stateOf(row));
    }
    // A gained row is checked again because an earlier handler may have removed rows or changed
    // the selection.
    for (int row : gained) {
        if (!alive)
            return;
        if (row < rowCount() && isRowSelected(row))
            notifyState(row, stateOf(row) & ~LVIS_SELECTED, stateOf(row));
    }
}

// Rows whose check box was set by the shown code already have a matching kCheckedRole, so only a
// real toggle gets past the comparison below.
void ListViewFace::itemChangedCheck(QTableWidgetItem* cell) {
    if (quiet_ || !(exStyle_ & LVS_EX_CHECKBOXES) || cell->column() != 0)
        return;
    const bool checked = cell->checkState() == Qt::Checked;
    if (checked == cell->data(kCheckedRole).toBool())
        return;
    // Storing the new state fires itemChanged again, which quiet_ ignores.
    ++quiet_;
    cell->setData(kCheckedRole, checked);
    --quiet_;
    const UINT now = stateOf(cell->row());
    // The old state is the current one with the state image flipped. For example, a newly checked
    // row reports 0x1000 as old and 0x2000 as new.
    notifyState(cell->row(), (now & ~LVIS_STATEIMAGEMASK) | (checked ? kUnchecked : kChecked), now);
}

// Off the rows, iItem is -1, iSubItem 0, the states 0 and lParam 0. ptAction is in the table
// widget's coordinates, not the viewport's.
void ListViewFace::notifyActivate(UINT code, const QPoint& viewportPoint) {
    const QModelIndex index = indexAt(viewportPoint);
    NMITEMACTIVATE activate;
    activate.iItem = index.isValid() ? index.row() : -1;
    activate.iSubItem = index.isValid() ? index.column() : 0;
    const QPoint at = viewport()->mapTo(this, viewportPoint);
    activate.ptAction = POINT{at.x(), at.y()};
    if (index.isValid()) {
        activate.uOldState = activate.uNewState = stateOf(index.row());
        if (const QTableWidgetItem* cell = item(index.row(), 0))
            activate.lParam = static_cast<LPARAM>(cell->data(kDataRole).toULongLong());
    }
    NotifyParent(hwnd_, code, &activate.hdr);
}

// The base class may change the selection, and a handler may destroy the face, so alive is
// checked. Qt delivers press, release, double-click, release, so a double click gives one NM_CLICK
// and then NM_DBLCLK.
void ListViewFace::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<ListViewFace> alive(this);
    const QPoint at = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    QTableWidget::mouseReleaseEvent(event);
    if (!alive || !left)
        return;
    if (afterDoubleClick_)
        afterDoubleClick_ = false; // the button-up of a double click ends no click of its own
    else
        notifyActivate(NM_CLICK, at);
}

void ListViewFace::mouseDoubleClickEvent(QMouseEvent* event) {
    QPointer<ListViewFace> alive(this);
    const QPoint at = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    QTableWidget::mouseDoubleClickEvent(event);
    if (!alive || !left)
        return;
    afterDoubleClick_ = true;
    notifyActivate(NM_DBLCLK, at);
}

// Keeps the fixed row height in step with a new font.
void ListViewFace::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QTableWidget::changeEvent(event);
}

// Two tool buttons step +1 (up) and -1 (down) with auto-repeat. They take no focus, so the buddy
// keeps it.
SpinFace::SpinFace(HWND, DWORD style, QWidget* parent) : QWidget(parent), style_(style) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const int direction : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        connect(arrow, &QToolButton::clicked, this, [this, direction] { step(direction); });
        layout->addWidget(arrow, 1);
    }
}

QWidget* SpinFace::buddyFace() const {
    return faceOf(buddy_);
}

// The filter is moved from the old buddy to the new one. With UDS_ALIGNRIGHT and a sibling buddy,
// the buddy shrinks by this control's width and the arrows take the freed space at its height. For
// example, a buddy 100 wide at x 10 with arrows 16 wide becomes 84 wide, with the arrows at x 94.
HWND SpinFace::setBuddy(HWND buddy) {
    const HWND previous = buddy_;
    if (QWidget* old = buddyFace())
        old->removeEventFilter(this);
    buddy_ = buddy;
    QWidget* face = buddyFace();
    if (!face)
        return previous;
    if (style_ & UDS_ARROWKEYS)
        face->installEventFilter(this);
    if ((style_ & UDS_ALIGNRIGHT) && face->parentWidget() == parentWidget()) {
        const QRect g = face->geometry();
        const int w = width();
        face->setGeometry(g.x(), g.y(), std::max(0, g.width() - w), g.height());
        setGeometry(g.x() + g.width() - w, g.y(), w, g.height());
    }
    return previous;
}

// The stored position is not clamped to the new range, and the buddy's text is not changed.
void SpinFace::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

// Either order of the ends is accepted. Text that is not a plain integer, or is out of range,
// falls back to pos_.
int SpinFace::pos() const {
    const int low = std::min(lower_, upper_);
    const int high = std::max(lower_, upper_);
    CWnd* buddy = CWnd::FromHandle(buddy_);
    if ((style_ & UDS_SETBUDDYINT) && buddy) {
        bool ok = false;
        const int typed = QString::fromStdWString(buddy->GetWindowText()).trimmed().toInt(&ok);
        if (ok && typed >= low && typed <= high)
            return typed;
    }
    return pos_;
}

// The previous position comes from pos(), so it may be a number the user typed. pos_ is clamped to
// the range, and with UDS_SETBUDDYINT it is written to the buddy.
int SpinFace::setPos(int pos) {
    const int previous = this->pos();
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    if (CWnd* buddy = CWnd::FromHandle(buddy_); buddy && (style_ & UDS_SETBUDDYINT))
        buddy->SetWindowText(std::to_wstring(pos_));
    return previous;
}

// Up moves towards upper_, which lowers the value when upper_ is below lower_. For example, with a
// range of 0 to 10 at position 10, up gives 11, which wraps to 0 under UDS_WRAP and otherwise
// stays at 10.
void SpinFace::step(int direction) {
    const int low = std::min(lower_, upper_);
    const int high = std::max(lower_, upper_);
    int next = pos() + (upper_ >= lower_ ? direction : -direction);
    if (next > high)
        next = style_ & UDS_WRAP ? low : high;
    if (next < low)
        next = style_ & UDS_WRAP ? high : low;
    setPos(next);
}

// This filter is installed only under UDS_ARROWKEYS. Up and Down are consumed so that the buddy
// does not handle them as well.
bool SpinFace::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == buddyFace()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform::mfc
