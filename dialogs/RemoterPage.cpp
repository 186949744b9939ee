/*
 * The remoter page lists the named IR profiles of g_irProfileStore and makes the selected one
 * current in the login history and the key map. It creates profiles, learns keys through the
 * remote pane, fetches profiles from the box and uploads them. Learning starts only after the box
 * client accepts it. Until the pane has ended learning and received the box's codes, only Stop is
 * enabled; WM_UI_IR_CODES_TAKEN then refills the list. filling_ keeps refills from counting as
 * user selections.
 */
#include "dialogs/RemoterPage.h"

#include "app/Docking.h"
#include "app/Language.h"
#include "app/Panes.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "config/LoginFolder.h"
#include "dialogs/NewProfileDialog.h"
#include "platform/win32/Profile.h"
#include "records/IrProfileBlob.h"
#include "records/IrProfileSteps.h"

namespace {

constexpr TextKey kTexts[] = {
    {IDC_IR_LIST_LABEL, L"KQ_S_IR_PROFILES"}, {IDC_IR_NEW, L"KQ_S_IR_NEW"},
    {IDC_IR_LEARN, L"KQ_S_IR_LEARN_START"},   {IDC_IR_STOP, L"KQ_S_IR_LEARN_STOP"},
    {IDC_IR_FETCH, L"KQ_S_IR_FETCH"},         {IDC_IR_UPLOAD, L"KQ_S_IR_UPLOAD"},
};

// Built is handled by the caller; every other result not named here shows the data-too-large
// message.
const wchar_t* blobMessage(IrBlobResult result) {
    switch (result) {
    case IrBlobResult::TooManyProfiles:
        return L"KQ_S_IR_TOO_MANY_PROFILES";
    case IrBlobResult::NameTooLong:
        return L"KQ_S_IR_NAME_TOO_LONG";
    default:
        return L"KQ_S_IR_DATA_TOO_LARGE";
    }
}

// The store's profiles that have a name, in its order.
std::vector<std::wstring> namedProfiles() {
    std::vector<std::wstring> names;
    for (const std::wstring& name : g_irProfileStore.ListProfileNames())
        if (!name.empty())
            names.push_back(name);
    return names;
}

} // namespace

// Moves the settings sheet only while the remote pane is learning and visible and the two windows
// overlap; windows that merely touch at an edge count as apart. The sheet keeps its size and
// z-order and is placed beside the pane within the work area.
void KeepSheetClearOfLearningPane(CWnd& sheet) {
    const KQ_UI_RemotePaneDlg* pane = SettingsApp().m_pRemotePane;
    if (!pane || !pane->IsLearning() || !pane->IsWindowVisible() || !sheet.m_hWnd)
        return;
    RECT around, own, work;
    pane->GetWindowRect(&around);
    sheet.GetWindowRect(&own);
    if (around.right <= own.left || own.right <= around.left || around.bottom <= own.top ||
        own.bottom <= around.top)
        return;
    sheet.GetWorkArea(&work);
    const POINT at = PlaceBeside(work, around, SIZE{own.right - own.left, own.bottom - own.top}, 0);
    sheet.SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

const DialogTemplate& KQ_UI_Remoter_Page::Template() {
    static const DialogTemplate t = [] {
        const DWORD tab = WS_VISIBLE | WS_TABSTOP;
        return PageTemplate(3005, L"Remoter",
                            {
                                Control(L"Static", IDC_IR_LIST_LABEL, 7, 7, 230, 10, WS_VISIBLE),
                                Control(L"SysListView32", IDC_IR_LIST, 7, 20, 230, 160,
                                        tab | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
                                Control(L"Button", IDC_IR_NEW, 245, 20, 118, 14, tab),
                                Control(L"Button", IDC_IR_LEARN, 245, 44, 118, 14, tab),
                                Control(L"Button", IDC_IR_STOP, 245, 62, 118, 14, tab),
                                Control(L"Button", IDC_IR_FETCH, 245, 86, 118, 14, tab),
                                Control(L"Button", IDC_IR_UPLOAD, 245, 104, 118, 14, tab),
                                Control(L"Static", IDC_IR_STATUS, 7, 186, 356, 42, WS_VISIBLE),
                            });
    }();
    return t;
}

KQ_UI_Remoter_Page::KQ_UI_Remoter_Page() : KQ_UI_SettingsPage(Template(), L"KQ_S_SET_REMOTER_TITLE") {
    MapCommand(IDC_IR_NEW, [this] { onNew(); });
    MapCommand(IDC_IR_LEARN, [this] { onLearn(); });
    MapCommand(IDC_IR_STOP, [this] { onStop(); });
    MapCommand(IDC_IR_FETCH, [this] { onFetch(); });
    MapCommand(IDC_IR_UPLOAD, [this] { onUpload(); });
    // Fires on every item state change; only a newly selected row counts, and never during
    // fillList.
    MapWmNotify(IDC_IR_LIST, LVN_ITEMCHANGED, [this](NMHDR* header, LRESULT*) {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (!filling_ && (change->uNewState & LVIS_SELECTED))
            onSelect();
    });
    MapMessage(WM_BOX_IR_DATA, [this](WPARAM w, LPARAM l) { return onIrData(w, l); });
    MapMessage(WM_BOX_IR_DATA_FAILED, [this](WPARAM, LPARAM) {
        KeyMessage(*this, L"KQ_S_IR_FETCH_FAILED", L"Solvane Player", MB_ICONINFORMATION);
        return LRESULT{0};
    });
    // The remote pane has the box's codes of the keys just learned, or gave up waiting for them.
    MapMessage(WM_UI_IR_CODES_TAKEN, [this](WPARAM, LPARAM) {
        // The list is reloaded with the profile the history names selected.
        fillList(namedProfiles(), ReadHistoryProfile(historyPath()));
        enableControls();
        return LRESULT{0};
    });
    MapMessage(WM_BOX_IR_UPLOAD_OK, [this](WPARAM, LPARAM) {
        status(L"KQ_S_IR_UPLOADED");
        return LRESULT{0};
    });
    MapMessage(WM_BOX_IR_UPLOAD_FAILED, [this](WPARAM, LPARAM) {
        KeyMessage(*this, L"KQ_S_IR_UPLOAD_FAILED", L"Solvane Player", MB_ICONINFORMATION);
        return LRESULT{0};
    });
}

KQ_UI_Remoter_Page::~KQ_UI_Remoter_Page() {
    DestroyWindow();
}

CListCtrl& KQ_UI_Remoter_Page::list() const {
    return *static_cast<CListCtrl*>(GetDlgItem(IDC_IR_LIST));
}

std::wstring KQ_UI_Remoter_Page::historyPath() const {
    return GetLoginHistoryPath(app().m_config.m_userRecord.text1, g_userDataRoot);
}

std::wstring KQ_UI_Remoter_Page::selectedName() const {
    const int row = list().GetNextItem(-1, LVNI_SELECTED);
    return row < 0 ? std::wstring() : list().GetItemText(row, 0);
}

BOOL KQ_UI_Remoter_Page::OnInitDialog() {
    KQ_UI_SettingsPage::OnInitDialog();
    list().SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list().InsertColumn(0, LoadLanguageString(L"KQ_S_IR_PROFILE_NAME"), LVCFMT_LEFT, 320);
    fillList(namedProfiles(), ReadHistoryProfile(historyPath()));
    // Gives the pane this page's window handle.
    if (KQ_UI_RemotePaneDlg* pane = app().m_pRemotePane)
        pane->WatchCodes(m_hWnd);
    return TRUE;
}

// The page's controls are gone by now; the pane ends learning on its own.
void KQ_UI_Remoter_Page::OnDestroy() {
    // Ends learning if it is still running when the page closes.
    if (KQ_UI_RemotePaneDlg* pane = app().m_pRemotePane; pane && pane->IsLearning())
        pane->EndLearning();
    KQ_UI_SettingsPage::OnDestroy();
}

BOOL KQ_UI_Remoter_Page::OnSetActive() {
    setTexts();
    enableControls();
    return KQ_UI_SettingsPage::OnSetActive();
}

void KQ_UI_Remoter_Page::setTexts() {
    ApplyTexts(*this, kTexts);
    SetHeading(list(), 0, LoadLanguageString(L"KQ_S_IR_PROFILE_NAME"));
    SetOwnTitle();
}

void KQ_UI_Remoter_Page::fillList(const std::vector<std::wstring>& names, const std::wstring& select) {
    // The flag stops SetItemState's notification from calling onSelect and rewriting the history.
    // A select name not in the list leaves no row selected.
    filling_ = true;
    list().DeleteAllItems();
    for (const std::wstring& name : names) {
        const int row = list().InsertItem(list().GetItemCount(), name);
        if (name == select)
            list().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    filling_ = false;
}

// Nothing but Stop while the pane learns, and nothing until the box's codes of the keys just learned
// have come: the profiles must not go to the box without them.
void KQ_UI_Remoter_Page::enableControls() {
    const KQ_UI_RemotePaneDlg* pane = app().m_pRemotePane;
    const BOOL learning = pane && pane->IsLearning();
    const BOOL waiting = pane && pane->IsFetchingCodes();
    for (int id : {IDC_IR_LIST, IDC_IR_NEW, IDC_IR_LEARN, IDC_IR_FETCH, IDC_IR_UPLOAD})
        GetDlgItem(id)->EnableWindow(!learning && !waiting);
    // Stop depends only on whether the pane is learning.
    GetDlgItem(IDC_IR_STOP)->EnableWindow(learning);
}

void KQ_UI_Remoter_Page::status(const std::wstring& key) {
    GetDlgItem(IDC_IR_STATUS)->SetWindowText(LoadLanguageString(key));
}

// The profile the user picks is the current one: the history remembers it, the key map takes it.
void KQ_UI_Remoter_Page::onSelect() {
    const std::wstring name = selectedName();
    const std::wstring history = historyPath();
    // With no selected row or no history path, nothing changes.
    if (name.empty() || history.empty())
        return;
    WritePrivateProfileStringW(L"Profile Setting", L"Profile", name.c_str(), history.c_str());
    app().m_config.m_remoterMapping.LoadProfileToKeyMap(g_irProfileStore, name);
    showKeyMap();
}

void KQ_UI_Remoter_Page::showKeyMap() {
    if (KQ_UI_RemotePaneDlg* pane = app().m_pRemotePane)
        pane->ShowKeyMap();
}

// The list is refilled with the new name selected before onSelect, which reads the selection to
// make it current.
void KQ_UI_Remoter_Page::onNew() {
    KQ_UI_NewProfileDialog dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    g_irProfileStore.AddProfile(dialog.Name());
    g_irProfileStore.WriteProfileArchive(g_irProfileStore.path);
    fillList(namedProfiles(), dialog.Name());
    onSelect();
}

void KQ_UI_Remoter_Page::onLearn() {
    const std::wstring name = selectedName();
    KQ_UI_VeloqApp& a = app();
    if (name.empty()) {
        KeyMessage(*this, L"KQ_S_IR_SELECT_PROFILE", L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    // The pane begins learning only after the box accepts; either missing pointer or a refusal
    // just shows a status.
    if (!a.m_pBoxClient || !a.m_pRemotePane || !a.m_pBoxClient->BeginIrLearning(m_hWnd, name)) {
        status(L"KQ_S_IR_LEARN_FAILED");
        return;
    }
    a.m_pRemotePane->BeginLearning(name);
    // The side pane is shown if hidden, and the sheet is moved off the pane.
    if (KQ_UI_VeloqDlg* main = a.m_pMainDlg; main && !main->IsSidePaneShown())
        main->ToggleSidePane();
    if (CWnd* sheet = GetParent())
        KeepSheetClearOfLearningPane(*sheet);
    status(L"KQ_S_IR_LEARNING");
    enableControls();
}

void KQ_UI_Remoter_Page::onStop() {
    KQ_UI_RemotePaneDlg* pane = app().m_pRemotePane;
    if (!pane || !pane->IsLearning())
        return;
    // EndLearning's result chooses between the learned and nothing-learned status.
    const bool learned = pane->EndLearning();
    status(learned ? L"KQ_S_IR_LEARNED" : L"KQ_S_IR_LEARN_NONE");
    enableControls();
}

void KQ_UI_Remoter_Page::onFetch() {
    BoxClientPort* box = app().m_pBoxClient;
    // The data arrives later as WM_BOX_IR_DATA or WM_BOX_IR_DATA_FAILED.
    if (!box || !box->SendGetIrData(m_hWnd))
        KeyMessage(*this, L"KQ_S_IR_FETCH_FAILED", L"Solvane Player", MB_ICONINFORMATION);
}

LRESULT KQ_UI_Remoter_Page::onIrData(WPARAM block, LPARAM length) {
    // wParam points to the block and lParam is its length. ReceiveBoxIrData updates the store and
    // key mapping and says whether the list must be refilled, and with which selection.
    const IrDataReceived received = ReceiveBoxIrData(g_irProfileStore, app().m_config.m_remoterMapping,
                                                     reinterpret_cast<const std::uint8_t*>(block),
                                                     static_cast<std::size_t>(length), historyPath());
    if (received.refill)
        fillList(received.names, received.selected);
    showKeyMap();
    status(L"KQ_S_IR_FETCHED");
    return 0;
}

void KQ_UI_Remoter_Page::onUpload() {
    IrProfileBlob blob;
    // Builds one upload block from the whole store; any failure to build stops the upload with its
    // message.
    const IrBlobResult built = BuildProfileUploadBlob(g_irProfileStore, blob);
    if (built != IrBlobResult::Built) {
        KeyMessage(*this, blobMessage(built), L"Solvane Player", MB_ICONINFORMATION);
        return;
    }
    BoxClientPort* box = app().m_pBoxClient;
    // Sends blob.written bytes starting at blob.start. The box's answer comes later as an upload
    // OK or failed message, so only the uploading status is shown here.
    if (!box || !box->SendPutIrData(static_cast<DWORD>(blob.written), blob.start.get(), m_hWnd))
        KeyMessage(*this, L"KQ_S_IR_UPLOAD_FAILED", L"Solvane Player", MB_ICONINFORMATION);
    else
        status(L"KQ_S_IR_UPLOADING");
}

void KQ_UI_Remoter_Page::OnOK() {
    // Saves the app configuration when the sheet's OK is pressed.
    app().m_config.Save();
}
