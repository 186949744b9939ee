/*
 * Builds the settings sheet from the pages the UI state lists, handles its commands and messages,
 * and decides when it may close. The constructor adds and titles the pages and maps OK, retitle,
 * lock, unlock and schedule-due. OnInitDialog relabels the sheet and records it in
 * g_settingsSheetWnd, which OnDestroy and onScheduleDue clear. The lock messages fill and empty
 * locked_, and OnNotify enforces it. OK and a due schedule both go through applyActive, which
 * allows closing only when m_mayClose is nonzero.
 */
#include "dialogs/SetSheet.h"

#include "app/Language.h"
#include "app/SettingsPages.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"

namespace {

constexpr int kHelpCommand = 9;

} // namespace

KQ_UI_Set_Sheet::KQ_UI_Set_Sheet(const std::wstring& caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    // Pages are appended in list order, so a page's tab index is its position in the list
    // SettingsPagesOf gives.
    for (SettingsPage page : SettingsPagesOf(SettingsApp().m_uiState)) {
        KQ_UI_SettingsPage* p = pageOf(page);
        AddPage(p);
        p->SetOwnTitle();
    }
    // An index the pages do not reach shows the first.
    if (selectPage >= static_cast<UINT>(GetPageCount()))
        SetActivePage(0);
    MapCommand(IDOK, [this] { onOk(); });
    // An empty handler makes this command do nothing, and OnInitDialog also hides its item.
    MapCommand(kHelpCommand, [] {});
    MapMessage(WM_UI_SHEET_RETITLE, [this](WPARAM, LPARAM) {
        retitle();
        return LRESULT{0};
    });
    MapMessage(WM_UI_SHEET_LOCK_PAGES, [this](WPARAM page, LPARAM) {
        // When the page is not in the sheet, GetPageIndex gives -1 and every tab is locked.
        const int keep = GetPageIndex(reinterpret_cast<CPropertyPage*>(page));
        for (int i = 0; i < GetPageCount(); ++i)
            if (i != keep)
                locked_.insert(i);
        return LRESULT{0};
    });
    MapMessage(WM_UI_SHEET_UNLOCK_PAGES, [this](WPARAM, LPARAM) {
        // Lock only inserts indexes below the page count, so erasing each of them empties the set.
        for (int i = 0; i < GetPageCount(); ++i)
            locked_.erase(i);
        return LRESULT{0};
    });
    MapMessage(WM_UI_SCHEDULE_DUE, [this](WPARAM, LPARAM) {
        onScheduleDue();
        return LRESULT{0};
    });
}

KQ_UI_Set_Sheet::~KQ_UI_Set_Sheet() {
    DestroyWindow();
}

KQ_UI_SettingsPage* KQ_UI_Set_Sheet::pageOf(SettingsPage page) {
    switch (page) {
    case SettingsPage::Channel:
        return &m_channelPage;
    case SettingsPage::Save:
        return &m_savePage;
    case SettingsPage::Video:
        return &m_videoPage;
    case SettingsPage::Schedule:
        return &m_schedulePage;
    case SettingsPage::Remoter:
        return &m_remoterPage;
    case SettingsPage::User:
        return &m_userPage;
    case SettingsPage::MyAccount:
        return &m_myAccountPage;
    }
    // Any value the switch does not list falls back to the save page.
    return &m_savePage;
}

BOOL KQ_UI_Set_Sheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    relabelButtons();
    if (CWnd* help = GetDlgItem(kHelpCommand))
        help->ShowWindow(SW_HIDE);
    // Sent rather than posted, so the tabs are retitled before OnInitDialog returns.
    SendMessage(WM_UI_SHEET_RETITLE, 0, 0);
    g_settingsSheetWnd = m_hWnd;
    return TRUE;
}

void KQ_UI_Set_Sheet::relabelButtons() {
    const TextKey buttons[] = {
        {IDOK, L"KQ_S_SET_OK"}, {IDCANCEL, L"KQ_S_SET_CANCEL"}, {ID_APPLY_NOW, L"KQ_S_SET_APPLY"}};
    ApplyTexts(*this, buttons);
}

void KQ_UI_Set_Sheet::Relabel() {
    SetWindowText(LoadLanguageString(L"KQ_S_SET_TITLE"));
    relabelButtons();
    SendMessage(WM_UI_SHEET_RETITLE, 0, 0);
}

void KQ_UI_Set_Sheet::OnDestroy() {
    // Cleared only while it still names this window, because onScheduleDue may have cleared it
    // already.
    if (g_settingsSheetWnd == m_hWnd)
        g_settingsSheetWnd = nullptr;
    CPropertySheet::OnDestroy();
}

// The active page sets its own tab text when it sets its texts.
void KQ_UI_Set_Sheet::retitle() {
    CTabCtrl* tabs = GetTabControl();
    if (!tabs)
        return;
    const int active = GetActiveIndex();
    for (int i = 0; i < GetPageCount(); ++i) {
        if (i == active)
            continue;
        const auto* page = dynamic_cast<KQ_UI_SettingsPage*>(GetPage(i));
        std::wstring text = LoadLanguageString(page->TitleKey());
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        tabs->SetItem(i, &item);
    }
}

BOOL KQ_UI_Set_Sheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<NMHDR*>(lParam);
    CTabCtrl* tabs = GetTabControl();
    if (header && tabs && header->hwndFrom == tabs->m_hWnd) {
        // TCN_SELCHANGING comes before the switch, so the active index is still the tab being
        // left.
        if (header->code == TCN_SELCHANGING)
            changeFrom_ = GetActiveIndex();
        if (header->code == TCN_SELCHANGE && IsLocked(tabs->GetCurSel()))
            PostMessage(PSM_SETCURSEL, static_cast<WPARAM>(changeFrom_));
    }
    return CPropertySheet::OnNotify(wParam, lParam, result);
}

LRESULT KQ_UI_Set_Sheet::OnNcHitTest(POINT screen) {
    // While the channel page scans, every point of the sheet answers as caption, so the close box
    // and frame edges cannot act.
    if (m_channelPage.IsScanning())
        return HTCAPTION;
    return CPropertySheet::OnNcHitTest(screen);
}

bool KQ_UI_Set_Sheet::applyActive() {
    CPropertyPage* active = GetActivePage();
    if (active && active->m_hWnd)
        active->OnOK();
    // Without the save page, no folders are checked; when the save page is active, m_mayClose is
    // left as it stands.
    if (GetPageIndex(&m_savePage) < 0)
        m_mayClose = 1; // no folders to check
    else if (active != &m_savePage)
        m_savePage.Confirm(*this);
    return m_mayClose != 0;
}

void KQ_UI_Set_Sheet::onOk() {
    if (applyActive())
        EndDialog(IDOK);
}

void KQ_UI_Set_Sheet::onScheduleDue() {
    // Cleared first, so the global no longer names this sheet even if it stays open.
    g_settingsSheetWnd = nullptr;
    if (applyActive()) {
        EndDialog(IDOK);
        return;
    }
    // The sheet stays open on the save page; the poll has reloaded the schedule meanwhile.
    m_schedulePage.ScheduleReloaded();
}

INT_PTR OpenSettingsSheet(CWnd* parent, int firstPage) {
    if (SettingsPagesOf(SettingsApp().m_uiState).empty())
        return -1;
    KQ_UI_Set_Sheet sheet(LoadLanguageString(L"KQ_S_SET_TITLE"), parent,
                          static_cast<UINT>(std::max(0, firstPage)));
    return sheet.DoModal();
}
