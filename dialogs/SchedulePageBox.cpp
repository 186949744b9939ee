// The schedule page's box mode: the box's information, clock, zone and stores, and its recording tasks,
// through the box link and its answers.
#include "dialogs/SchedulePage.h"

#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "dialogs/BoxTaskDialog.h"
#include "dialogs/PickerTime.h"
#include "dialogs/TimeZones.h"
#include "records/BoxTasks.h"
#include "records/BoxTime.h"

#include <cstdio>
#include <cstring>

namespace {

// The start as the box shows it, "%04d:%02d:%02d:%02d:%02d", whichever way the task's text was written.
std::wstring paddedStart(const BoxTaskRecord& task) {
    // The normalising works on a copy, so the task's stored start text stays as it was written.
    BoxTaskRecord shown = task;
    NormaliseBoxTime(shown.start);
    return BoxTaskStartText(shown);
}

// A row of the box list: the task's texts, its id as item data.
void insertTaskRow(CListCtrl& l, int row, BoxTaskRecord& task) {
    // Columns 1 to 6 follow the order of kBoxColumns: source, channel, duration, store name, size,
    // file.
    l.InsertItem(row, paddedStart(task));
    l.SetItemText(row, 1, BoxTaskSourceText(task));
    l.SetItemText(row, 2, BoxTaskChannelText(task));
    l.SetItemText(row, 3, BoxTaskDurationText(task));
    l.SetItemText(row, 4, BoxDiskName(task.diskKey));
    l.SetItemText(row, 5, BoxTaskSizeText(task));
    l.SetItemText(row, 6, BoxTaskFileText(task));
    // onTaskDeleted and editBoxTask find a task again by comparing this id with the row's item
    // data.
    l.SetItemData(row, task.id);
}

// Every file name shows whole (the task dialog takes up to 24 characters): the file column, the last,
// widens for the longest one.
void showFileNamesWhole(CListCtrl& l) {
    // The file column is taken to be the last one. LVSCW_AUTOSIZE fits it to the longest text; if
    // that is narrower than before, the old width comes back. A 100-wide column whose names need
    // 80 stays 100, so the column only grows.
    const int file = l.GetColumnCount() - 1;
    const int width = l.GetColumnWidth(file);
    l.SetColumnWidth(file, LVSCW_AUTOSIZE);
    if (l.GetColumnWidth(file) < width)
        l.SetColumnWidth(file, width);
}

} // namespace

void KQ_UI_Schedule_Page::mapBoxMessages() {
    // Each request to the box link passes this page's window, and the answers arrive here as these
    // messages.
    MapMessage(WM_BOX_INFO, [this](WPARAM w, LPARAM l) { return onBoxInfo(w, l); });
    MapMessage(WM_BOX_INFO_FAILED, [this](WPARAM, LPARAM) {
        // A failed info request only releases the wait cursor; the lists and pickers keep what
        // they showed.
        endWait();
        return LRESULT{0};
    });
    MapMessage(WM_BOX_TIME, [this](WPARAM w, LPARAM l) { return onBoxTime(w, l); });
    MapMessage(WM_BOX_TASK_ADDED, [this](WPARAM w, LPARAM) { return onTaskAdded(w); });
    MapMessage(WM_BOX_TASK_ADD_FAILED, [this](WPARAM, LPARAM) {
        MessageBox(L"Add Task Failed!", L"Solvane Player");
        return LRESULT{0};
    });
    MapMessage(WM_BOX_TASK_DELETED, [this](WPARAM w, LPARAM) { return onTaskDeleted(w); });
    MapMessage(WM_BOX_TASK_DELETE_FAILED, [this](WPARAM, LPARAM) {
        KeyMessage(*this, L"KQ_S_DEL_TASK_FAILED ", L"Solvane Player");
        return LRESULT{0};
    });
    MapMessage(WM_BOX_TASK_UPDATED, [this](WPARAM, LPARAM) { return onTaskUpdated(); });
    MapMessage(WM_BOX_TASK_UPDATE_FAILED, [this](WPARAM, LPARAM) {
        KeyMessage(*this, L"KQ_S_UPDATE_TASK_FAILED ", L"Solvane Player");
        return LRESULT{0};
    });
    MapMessage(WM_BOX_ALL_TASKS_DELETED, [this](WPARAM, LPARAM) { return onAllTasksDeleted(); });
}

void KQ_UI_Schedule_Page::endWait() {
    wait_.reset();
}

void KQ_UI_Schedule_Page::onBoxMode() {
    boxMode_ = true;
    for (int id : {IDC_SCH_DATE, IDC_SCH_TIME, IDC_SCH_SET_CLOCK, IDC_SCH_ZONE, IDC_SCH_STORE})
        GetDlgItem(id)->EnableWindow(TRUE);
    CListCtrl& box = list(IDC_SCH_BOX_LIST);
    box.ShowWindow(SW_SHOW);
    box.EnableWindow(TRUE);
    list(IDC_SCH_PC_LIST).ShowWindow(SW_HIDE);
    // Tasks go to a store: nothing to add or edit before the box has named one.
    const BOOL stores = combo(IDC_SCH_STORE).GetCount() > 0;
    GetDlgItem(IDC_SCH_ADD)->EnableWindow(stores);
    GetDlgItem(IDC_SCH_EDIT)->EnableWindow(stores);
    // The timer is started only once, however often box mode is chosen, and keeps running in PC
    // mode until the window is destroyed.
    if (!clockTimer_)
        clockTimer_ = SetTimer(kScheduleClockTimer, 1000, nullptr);
    // The wait cursor lasts until a box info answer or WM_BOX_INFO_FAILED arrives.
    wait_.emplace();
    BoxClientPort* client = app().m_pBoxClient;
    // With no box client, or when the request cannot be sent, the wait ends at once.
    if (!client || !client->SendGetBoxInfo(m_hWnd)) {
        endWait();
        MessageBox(L"BoxRecUpdateAllInfo Failed", L"Solvane Player");
    }
}

LRESULT KQ_UI_Schedule_Page::onBoxInfo(WPARAM record, LPARAM length) {
    // The wait ends with any answer (a record that is not valid included).
    endWait();
    if (!BoxInfoStore(reinterpret_cast<const BYTE*>(record), static_cast<std::size_t>(length))) {
        MessageBox(L"UpdateAllInfo Failed.", L"");
        return 0;
    }
    ShowDateTime(picker(IDC_SCH_DATE), picker(IDC_SCH_TIME), NormaliseBoxTime(g_boxInfo.clock));
    // A zone index the combo does not have clears the selection instead of choosing a wrong zone.
    combo(IDC_SCH_ZONE).SetCurSel(g_boxInfo.timeZone < kTimeZoneCount ? g_boxInfo.timeZone : -1);
    CComboBox& stores = combo(IDC_SCH_STORE);
    stores.ResetContent();
    for (const BoxDiskRecord& disk : BoxDisks(g_boxInfo)) {
        const int item = stores.AddString(BoxDiskName(disk.key));
        // Each store keeps its disk key as item data; showSpace reads it to find the free space.
        stores.SetItemData(item, disk.key);
    }
    // The first store is selected whenever the box reported any.
    stores.SetCurSel(stores.GetCount() > 0 ? 0 : -1);
    showSpace();
    const BOOL disks = stores.GetCount() > 0;
    GetDlgItem(IDC_SCH_ADD)->EnableWindow(disks);
    GetDlgItem(IDC_SCH_EDIT)->EnableWindow(disks);
    fillBoxList();
    return 0;
}

void KQ_UI_Schedule_Page::showSpace() {
    CComboBox& stores = combo(IDC_SCH_STORE);
    const int item = stores.GetCurSel();
    GetDlgItem(IDC_SCH_SPACE)
        ->SetWindowText(item < 0 ? std::wstring()
                                 : BoxDiskFreeText(g_boxInfo, static_cast<BYTE>(stores.GetItemData(item))));
}

void KQ_UI_Schedule_Page::fillBoxList() {
    CListCtrl& l = list(IDC_SCH_BOX_LIST);
    l.DeleteAllItems();
    int row = 0;
    for (BoxTaskRecord& task : BoxTasks(g_boxInfo))
        insertTaskRow(l, row++, task);
    showFileNamesWhole(l);
}

LRESULT KQ_UI_Schedule_Page::onBoxTime(WPARAM which, LPARAM text) {
    // Only answers with which equal to 1 and a text are shown. The text is copied into a
    // 20-character zeroed buffer whose last character stays zero, so longer text is cut at 19
    // characters.
    if (which != 1 || !text)
        return 0;
    char field[20] = {};
    std::strncpy(field, reinterpret_cast<const char*>(text), sizeof field - 1);
    ShowDateTime(picker(IDC_SCH_DATE), picker(IDC_SCH_TIME), ReadBoxTime(field));
    return 0;
}

void KQ_UI_Schedule_Page::addBoxTask() {
    // The box keeps ten tasks.
    if (BoxTasks(g_boxInfo).size() >= kBoxTasksMax) {
        KeyMessage(*this, L"KQ_S_CAN_NOT_ADD", L"Solvane Player");
        return;
    }
    // The dialog gets the box time as the pickers show it, not the PC's time.
    const SYSTEMTIME boxTime = ToSystemTime(PickedDateTime(picker(IDC_SCH_DATE), picker(IDC_SCH_TIME)));
    KQ_UI_BoxTaskDialog dialog(this, boxTime);
    if (dialog.DoModal() != IDOK)
        return;
    // task_ keeps the request's task until the answer: onTaskAdded gives it the box's id, and
    // onTaskUpdated writes it back into the box info.
    task_ = dialog.Task();
    if (BoxClientPort* box = app().m_pBoxClient)
        box->SendAddBoxTask(task_, m_hWnd);
}

void KQ_UI_Schedule_Page::editBoxTask(int row) {
    // Ids are compared as bytes, the width the box task ids are stored in.
    const auto id = static_cast<BYTE>(list(IDC_SCH_BOX_LIST).GetItemData(row));
    for (const BoxTaskRecord& task : BoxTasks(g_boxInfo)) {
        if (task.id != id)
            continue;
        const SYSTEMTIME boxTime = ToSystemTime(PickedDateTime(picker(IDC_SCH_DATE), picker(IDC_SCH_TIME)));
        KQ_UI_BoxTaskDialog dialog(this, boxTime, task);
        if (dialog.DoModal() != IDOK)
            return;
        task_ = dialog.Task();
        if (BoxClientPort* box = app().m_pBoxClient)
            box->SendUpdateBoxTask(task_, m_hWnd);
        return;
    }
}

LRESULT KQ_UI_Schedule_Page::onTaskAdded(WPARAM id) {
    task_.id = static_cast<BYTE>(id);
    // The new task's row goes at the top; fillBoxList lists the tasks in their stored order, so
    // the order can change on the next refill.
    insertTaskRow(list(IDC_SCH_BOX_LIST), 0, task_);
    showFileNamesWhole(list(IDC_SCH_BOX_LIST));
    BoxInfoAppendTask(task_);
    return 0;
}

LRESULT KQ_UI_Schedule_Page::onTaskDeleted(WPARAM id) {
    // The task leaves the box info first; then the row whose item data matches the id is removed,
    // if there is one.
    BoxTaskRemove(static_cast<BYTE>(id));
    CListCtrl& l = list(IDC_SCH_BOX_LIST);
    for (int row = 0; row < l.GetItemCount(); ++row)
        if (l.GetItemData(row) == id) {
            l.DeleteItem(row);
            break;
        }
    return 0;
}

LRESULT KQ_UI_Schedule_Page::onTaskUpdated() {
    BoxInfoUpdateTask(task_);
    fillBoxList();
    return 0;
}

LRESULT KQ_UI_Schedule_Page::onAllTasksDeleted() {
    // Only the task count is cleared; BoxTasks yields the tasks by that count, so the list stays
    // empty until the next info answer.
    g_boxInfo.taskCount = 0;
    list(IDC_SCH_BOX_LIST).DeleteAllItems();
    return 0;
}

void KQ_UI_Schedule_Page::onSetClock() {
    const BoxDateTime t = PickedDateTime(picker(IDC_SCH_DATE), picker(IDC_SCH_TIME));
    wchar_t text[32];
    // The same layout as the start texts, without seconds: 1 July 2008, 9:05 gives
    // "2008:07:01:09:05".
    std::swprintf(text, 32, L"%04d:%02d:%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    if (BoxClientPort* box = app().m_pBoxClient)
        box->SendSetBoxTime(text, m_hWnd);
}

void KQ_UI_Schedule_Page::onZone() {
    SetFocus();
    const int zone = combo(IDC_SCH_ZONE).GetCurSel();
    if (zone < 0)
        return;
    if (BoxClientPort* box = app().m_pBoxClient)
        box->SendSetTimeZone(TimeZoneToken(zone), m_hWnd, static_cast<DWORD>(zone));
}
