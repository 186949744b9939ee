/*
 * Win32 common controls (tab, date-time picker, list view, spin button and slider) built on
 * toolkit widgets. Each Create makes the window through CreateEx under the control's window class
 * name. Each method then looks up the widget the window's part holds, cast to the face type that
 * control expects. When there is no such widget, the method returns its failure value (FALSE, -1,
 * 0 or GDT_ERROR) and changes nothing. Indexes are checked against the widget's own counts before
 * use; insert positions past the end are clamped or left to the face.
 */
#include "platform/mfc/CommonControls.h"

#include "platform/mfc/detail/CommonFaces.h"

#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

using platform::mfc::DateTimeFace;
using platform::mfc::FaceAs;
using platform::mfc::ListViewFace;
using platform::mfc::SpinFace;
using platform::mfc::TabFace;

namespace {

// Null when the window has no part yet or its face is some other type, since dynamic_cast yields
// null on a mismatch; that null is what sends every caller down its failure branch.
template <class T> T* faceOf(const CWnd* wnd) {
    return wnd->part() ? dynamic_cast<T*>(wnd->part()->face.data()) : nullptr;
}

// A null list counts as no valid row, so callers need no separate null check; with three rows,
// only items 0 to 2 pass.
bool validRow(const ListViewFace* list, int item) {
    return list && item >= 0 && item < list->rowCount();
}

} // namespace

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"SysTabControl32", L"", style | WS_CHILD, rect, parent, id);
}

// A position past the end appends: item 7 with 3 tabs inserts at 3. Negative positions fail with
// -1.
int CTabCtrl::InsertItem(int item, const std::wstring& text) {
    auto* tab = faceOf<TabFace>(this);
    if (!tab || item < 0)
        return -1;
    return tab->addTab(std::min(item, tab->count()), QString::fromStdWString(text));
}

BOOL CTabCtrl::DeleteItem(int item) {
    auto* tab = faceOf<TabFace>(this);
    if (!tab || item < 0 || item >= tab->count())
        return FALSE;
    // The page widget is fetched before removeTab because the index no longer names it afterwards;
    // deleting it here ends the page together with its tab.
    QWidget* place = tab->widget(item);
    tab->removeTab(item);
    delete place;
    return TRUE;
}

BOOL CTabCtrl::SetItem(int item, const TCITEM* tabItem) {
    auto* tab = faceOf<TabFace>(this);
    if (!tab || !tabItem || item < 0 || item >= tab->count())
        return FALSE;
    // Only TCIF_TEXT is honoured and other mask bits are ignored; a null pszText sets an empty
    // title.
    if (tabItem->mask & TCIF_TEXT)
        tab->setTabText(item, QString::fromWCharArray(tabItem->pszText ? tabItem->pszText : L""));
    return TRUE;
}

BOOL CTabCtrl::GetItem(int item, TCITEM* tabItem) const {
    auto* tab = faceOf<TabFace>(this);
    if (!tab || !tabItem || item < 0 || item >= tab->count())
        return FALSE;
    // At most cchTextMax - 1 characters are copied and the buffer is always terminated: with
    // cchTextMax 4 and the text "Settings", the caller gets "Set". A zero or negative size leaves
    // the buffer untouched but still returns TRUE.
    if ((tabItem->mask & TCIF_TEXT) && tabItem->pszText && tabItem->cchTextMax > 0) {
        const std::wstring text = tab->tabText(item).toStdWString();
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(tabItem->cchTextMax - 1));
        std::copy_n(text.begin(), n, tabItem->pszText);
        tabItem->pszText[n] = L'\0';
    }
    return TRUE;
}

int CTabCtrl::GetItemCount() const {
    auto* tab = faceOf<TabFace>(this);
    return tab ? tab->count() : 0;
}

int CTabCtrl::GetCurSel() const {
    auto* tab = faceOf<TabFace>(this);
    return tab ? tab->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int item) {
    auto* tab = faceOf<TabFace>(this);
    if (!tab || item < 0 || item >= tab->count())
        return -1;
    // The previous selection is returned, which may be -1 when no tab was current; an out-of-range
    // item returns -1 without changing anything.
    const int previous = tab->currentIndex();
    tab->setCurrentIndex(item);
    return previous;
}

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"SysDateTimePick32", L"", style | WS_CHILD, rect, parent, id);
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const {
    auto* picker = faceOf<DateTimeFace>(this);
    if (!picker || !time)
        return GDT_ERROR;
    // The toolkit numbers weekdays 1 (Monday) to 7 (Sunday), and SYSTEMTIME counts from Sunday as
    // 0, so % 7 maps 7 to 0 and leaves 1 to 6 as they are.
    const QDate d = picker->value().date();
    const QTime t = picker->value().time();
    *time = SYSTEMTIME{static_cast<WORD>(d.year()),          static_cast<WORD>(d.month()),
                       static_cast<WORD>(d.dayOfWeek() % 7), static_cast<WORD>(d.day()),
                       static_cast<WORD>(t.hour()),          static_cast<WORD>(t.minute()),
                       static_cast<WORD>(t.second()),        static_cast<WORD>(t.msec())};
    return GDT_VALID;
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time) {
    auto* picker = faceOf<DateTimeFace>(this);
    if (!picker || !time)
        return FALSE;
    const QDate d(time->wYear, time->wMonth, time->wDay);
    const QTime t(time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
    // Dates outside 1752-09-14 to 9999-12-31, or an invalid field such as month 13, return FALSE
    // and leave the picker as it was. The stored value is marked UTC, with no time-zone
    // conversion.
    if (!d.isValid() || !t.isValid() || d < QDate(1752, 9, 14) || d > QDate(9999, 12, 31))
        return FALSE;
    picker->setValue(QDateTime(d, t, Qt::UTC));
    return TRUE;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"SysListView32", L"", style | WS_CHILD, rect, parent, id);
}

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
    auto* list = faceOf<ListViewFace>(this);
    if (!list)
        return 0;
    const DWORD previous = list->extendedStyle();
    list->setExtendedStyle(exStyle);
    return previous;
}

int CListCtrl::InsertColumn(int column, const std::wstring& heading, int format, int width) {
    auto* list = faceOf<ListViewFace>(this);
    if (!list || column < 0)
        return -1;
    // Clamping appends past the end and returns the index actually used: column 9 in a list of 2
    // columns goes to 2.
    column = std::min(column, list->columnCount());
    list->insertColumnAt(column, QString::fromStdWString(heading), format, width);
    return column;
}

BOOL CListCtrl::SetColumn(int column, const LVCOLUMN* col) {
    auto* list = faceOf<ListViewFace>(this);
    if (!list || !col || column < 0 || column >= list->columnCount())
        return FALSE;
    // The heading is set only where a header item exists, and a negative width becomes 0.
    if ((col->mask & LVCF_TEXT) && list->horizontalHeaderItem(column))
        list->horizontalHeaderItem(column)->setText(
            QString::fromWCharArray(col->pszText ? col->pszText : L""));
    if (col->mask & LVCF_WIDTH)
        list->setColumnWidth(column, std::max(0, col->cx));
    return TRUE;
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
    auto* list = faceOf<ListViewFace>(this);
    // LVSCW_AUTOSIZE sizes the column to its widest cell; any value below it fails.
    if (!list || column < 0 || column >= list->columnCount() || width < LVSCW_AUTOSIZE)
        return FALSE;
    list->setColumnWidth(column, width == LVSCW_AUTOSIZE ? list->widestCell(column) : width);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
    auto* list = faceOf<ListViewFace>(this);
    return list && column >= 0 && column < list->columnCount() ? list->columnWidth(column) : 0;
}

int CListCtrl::GetColumnCount() const {
    auto* list = faceOf<ListViewFace>(this);
    return list ? list->columnCount() : 0;
}

int CListCtrl::InsertItem(int item, const std::wstring& text) {
    auto* list = faceOf<ListViewFace>(this);
    if (!list || item < 0)
        return -1;
    // Unlike InsertColumn, no clamping happens here; the index returned is whatever insertItemAt
    // reports.
    return list->insertItemAt(item, QString::fromStdWString(text));
}

BOOL CListCtrl::DeleteItem(int item) {
    auto* list = faceOf<ListViewFace>(this);
    if (!validRow(list, item))
        return FALSE;
    list->removeItems(item, 1);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    auto* list = faceOf<ListViewFace>(this);
    if (!list)
        return FALSE;
    list->removeItems(0, list->rowCount());
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    auto* list = faceOf<ListViewFace>(this);
    return list ? list->rowCount() : 0;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::wstring& text) {
    auto* list = faceOf<ListViewFace>(this);
    // Sub-item 0 is accepted even before any column exists, because the bound is max(1,
    // columnCount).
    if (!validRow(list, item) || subItem < 0 || subItem >= std::max(1, list->columnCount()))
        return FALSE;
    list->setCellText(item, subItem, QString::fromStdWString(text));
    return TRUE;
}

std::wstring CListCtrl::GetItemText(int item, int subItem) const {
    auto* list = faceOf<ListViewFace>(this);
    return validRow(list, item) ? list->cellText(item, subItem).toStdWString() : std::wstring();
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
    auto* list = faceOf<ListViewFace>(this);
    if (!validRow(list, item) || !list->item(item, 0))
        return FALSE;
    // The value is stored as a 64-bit user-role datum on the row's column-0 cell; a row without
    // that cell fails.
    list->item(item, 0)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
    auto* list = faceOf<ListViewFace>(this);
    if (!validRow(list, item) || !list->item(item, 0))
        return 0;
    return static_cast<DWORD_PTR>(list->item(item, 0)->data(Qt::UserRole).toULongLong());
}

int CListCtrl::GetNextItem(int start, int flags) const {
    auto* list = faceOf<ListViewFace>(this);
    if (!list)
        return -1;
    // The search starts after start, so -1 begins at row 0. Without LVNI_SELECTED the next row is
    // returned: rows 0 to 4, start 2 gives 3; with LVNI_SELECTED and only row 4 selected, it gives
    // 4.
    for (int row = std::max(0, start + 1); row < list->rowCount(); ++row)
        if (!(flags & LVNI_SELECTED) || list->isRowSelected(row))
            return row;
    return -1;
}

UINT CListCtrl::GetSelectedCount() const {
    auto* list = faceOf<ListViewFace>(this);
    UINT count = 0;
    for (int row = 0; list && row < list->rowCount(); ++row)
        count += list->isRowSelected(row) ? 1 : 0;
    return count;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    auto* list = faceOf<ListViewFace>(this);
    // Item -1 applies to every row, and an empty list then changes nothing but returns TRUE. Only
    // the LVIS_SELECTED bit of the mask is acted on.
    if (!list || (item != -1 && !validRow(list, item)))
        return FALSE;
    if (mask & LVIS_SELECTED) {
        const int first = item == -1 ? 0 : item;
        const int last = item == -1 ? list->rowCount() - 1 : item;
        for (int row = first; row <= last; ++row)
            list->setRowSelected(row, (state & LVIS_SELECTED) != 0);
    }
    return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
    auto* list = faceOf<ListViewFace>(this);
    return validRow(list, item) ? list->stateOf(item) & mask : 0;
}

BOOL CListCtrl::GetCheck(int item) const {
    return (GetItemState(item, LVIS_STATEIMAGEMASK) & 0x2000) != 0;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
    auto* list = faceOf<ListViewFace>(this);
    // Checking works only while the list has LVS_EX_CHECKBOXES set; otherwise it fails without
    // touching the cell.
    if (!validRow(list, item) || !(list->extendedStyle() & LVS_EX_CHECKBOXES) || !list->item(item, 0))
        return FALSE;
    list->item(item, 0)->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    return TRUE;
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"msctls_updown32", L"", style | WS_CHILD, rect, parent, id);
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    auto* spin = faceOf<SpinFace>(this);
    // The face returns the previous buddy's handle, mapped back to its CWnd; a null buddy is
    // passed on as a null handle.
    return spin ? CWnd::FromHandle(spin->setBuddy(buddy ? buddy->m_hWnd : nullptr)) : nullptr;
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
    auto* spin = faceOf<SpinFace>(this);
    return spin ? CWnd::FromHandle(spin->buddy()) : nullptr;
}

void CSpinButtonCtrl::SetRange(int lower, int upper) {
    if (auto* spin = faceOf<SpinFace>(this))
        spin->setRange(lower, upper);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    auto* spin = faceOf<SpinFace>(this);
    lower = spin ? spin->lower() : 0;
    upper = spin ? spin->upper() : 0;
}

int CSpinButtonCtrl::SetPos(int pos) {
    auto* spin = faceOf<SpinFace>(this);
    return spin ? spin->setPos(pos) : 0;
}

int CSpinButtonCtrl::GetPos() const {
    auto* spin = faceOf<SpinFace>(this);
    return spin ? spin->pos() : 0;
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, L"msctls_trackbar32", L"", style | WS_CHILD, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL) {
    if (auto* slider = FaceAs<QSlider>(this)) {
        // The blocker keeps the slider from emitting signals for changes made here, including the
        // value clamping that setRange may cause, until the scope ends.
        const QSignalBlocker quiet(slider);
        slider->setRange(minimum, maximum);
    }
}

void CSliderCtrl::GetRange(int& minimum, int& maximum) const {
    auto* slider = FaceAs<QSlider>(this);
    minimum = slider ? slider->minimum() : 0;
    maximum = slider ? slider->maximum() : 0;
}

void CSliderCtrl::SetPos(int pos) {
    if (auto* slider = FaceAs<QSlider>(this)) {
        const QSignalBlocker quiet(slider);
        slider->setValue(pos);
    }
}

int CSliderCtrl::GetPos() const {
    auto* slider = FaceAs<QSlider>(this);
    return slider ? slider->value() : 0;
}
