/*
 * Implements the two side panes and the drawing they share: DrawPaneBackground paints a pane's
 * skin and title on erase, and ShapePane sizes a pane from its skin layout and cuts its window
 * region from the background. The TV pane collects typed digits and sends set-channel requests
 * through the box client. It changes the display, the session's current channel and the saved last
 * channel only when the box confirms with WM_BOX_CHANNEL_SET. The remote pane switches between use
 * and learning mode, recomputing which keys are enabled through UpdateDialogControls whenever the
 * key map or the awaited key changes.
 */
#include "app/Panes.h"

#include "app/Language.h"
#include "app/Templates.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "config/LoginFolder.h"
#include "platform/win32/Profile.h"
#include "records/IrProfileSteps.h"
#include "records/IrProfileStore.h"

#include <vector>

namespace {

// The colour handed to CRgn::CreateFromBitmap as its key when a pane's window region is built from
// the background picture.
constexpr COLORREF kShapeKey = RGB(1, 254, 1);
// The skins' title band at the top of a pane, where the pane writes its title.
constexpr int kTitleBand = 34;
constexpr int kTitleFontPixels = 14;
// Indexes within the TV pane's key range, counted from kFirstTvKey; indexes 0 to 9 are the digit
// keys.
constexpr int kKeyLast = 10;
constexpr int kKeyEnter = 11;
constexpr int kKeyFavourite = 12;
constexpr int kKeyDown = 13;
constexpr int kKeyUp = 14;

} // namespace

// With no background picture the client area is filled grey and the title is drawn black.
// Otherwise the picture is copied to the top-left at its own size, not stretched, and the title is
// drawn white over it.
void DrawPaneBackground(CDC& dc, CWnd& pane, const CBitmap& background, const std::wstring& title) {
    RECT client;
    pane.GetClientRect(&client);
    if (background.IsNull()) {
        dc.FillSolidRect(client, RGB(220, 222, 226));
    } else {
        CBitmap copy = background;
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        memory.SelectObject(&copy);
        const CSize size = background.GetSize();
        dc.BitBlt(0, 0, size.cx, size.cy, &memory, 0, 0);
    }
    // The title is clipped to the band's height of kTitleBand pixels across the whole client
    // width, and a title too long for it ends in an ellipsis.
    CFont font;
    font.CreateFont(kTitleFontPixels, L"DejaVu Sans", true);
    CFont* before = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(background.IsNull() ? RGB(0, 0, 0) : RGB(255, 255, 255));
    RECT band{0, 0, client.right, kTitleBand};
    dc.DrawText(title, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The previous font goes back into the DC before the local CFont is destroyed at the end of
    // the function.
    dc.SelectObject(before);
}

// The pane is resized only when the layout gives both a positive width and height. Its position
// and Z-order are kept.
void ShapePane(CWnd& pane, CRgn& region, const CBitmap& background, const SkinItemLayout& layout) {
    if (layout.cx > 0 && layout.cy > 0) {
        RECT r;
        pane.GetWindowRect(&r);
        pane.SetWindowPos(nullptr, r.left, r.top, layout.cx, layout.cy, SWP_NOZORDER | SWP_NOMOVE);
    }
    // The region is set only when there is a picture and the region could be built from it;
    // otherwise the window keeps its current shape. The region lives in the pane's member, not in
    // a local.
    if (!background.IsNull() && region.CreateFromBitmap(background, kShapeKey))
        pane.SetWindowRgn(&region, TRUE);
}

KQ_UI_TVPaneDlg::KQ_UI_TVPaneDlg() : CDialog(TvPaneTemplate()) {
    // Command ids are turned into key indexes, so the first TV key arrives in onKey as index 0.
    MapCommandRange(kFirstTvKey, kFirstTvKey + kTvKeyCount - 1,
                    [this](UINT id) { onKey(static_cast<int>(id) - kFirstTvKey); });
    MapMessage(WM_BOX_CHANNEL_SET, [this](WPARAM, LPARAM) { return onChannelSet(); });
    MapMessage(WM_UI_LANGUAGE_CHANGED, [this](WPARAM, LPARAM) {
        title_ = LoadLanguageString(L"KQ_S_TV_TITLE");
        SetWindowText(title_);
        Invalidate();
        return LRESULT{0};
    });
    // A refused tune drops the pending index and puts the current channel back on the display,
    // replacing any typed digits shown there.
    MapMessage(WM_BOX_CHANNEL_FAILED, [this](WPARAM, LPARAM) {
        pending_ = -1;
        ShowChannelIndex(app().m_session.curChannelIndex);
        return LRESULT{0};
    });
}

KQ_UI_TVPaneDlg::~KQ_UI_TVPaneDlg() {
    DestroyWindow();
}

KQ_UI_VeloqApp& KQ_UI_TVPaneDlg::app() const {
    return *VeloqApp();
}

BOOL KQ_UI_TVPaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The caption is removed at run time and SWP_FRAMECHANGED makes the frame recalculate for the
    // captionless pane.
    ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
    for (int k = 0; k < kTvKeyCount; ++k) {
        // The favourite key's id is bound to the switch button instead of its keys_ slot, so
        // keys_[kKeyFavourite] is never subclassed. ApplySkinLayout follows the same choice.
        if (k == kKeyFavourite)
            favourite_.SubclassDlgItem(static_cast<UINT>(kFirstTvKey + k), this);
        else
            keys_[static_cast<std::size_t>(k)].SubclassDlgItem(static_cast<UINT>(kFirstTvKey + k), this);
    }
    display_.SubclassDlgItem(IDC_TV_CHANNEL, this);
    display_.SetFont(L"Arial", 30, true);
    display_.SetTextColor(RGB(120, 230, 140));
    display_.SetAlignment(DT_CENTER);
    display_.SetText(L"--");
    ApplySkinLayout();
    // Sent rather than posted, so the title is loaded and set before the dialog is first shown.
    SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);
    return TRUE;
}

void KQ_UI_TVPaneDlg::ApplySkinLayout() {
    KQ_UI_VeloqApp& a = app();
    const auto& pictures = a.m_skin.windows[kSkinTvPane];
    const SkinItemLayout& pane = a.m_config.m_skinWindows[kSkinTvPane].layout;
    ShapePane(*this, region_, pictures[kPicBackground], pane);
    // Without a skin size the keys are laid out against a 150 by 408 pane.
    const int cx = pane.cx > 0 ? pane.cx : 150;
    const int cy = pane.cy > 0 ? pane.cy : 408;
    for (int k = 0; k < kTvKeyCount; ++k) {
        KQ_UI_ImageButton& key = k == kKeyFavourite ? favourite_ : keys_[static_cast<std::size_t>(k)];
        key.SetSkin(pictures, a.m_config.m_tvKeys[static_cast<std::size_t>(k)], cx, cy);
        key.Place();
    }
    favourite_.SetSecondFace(a.m_skin.ext[kExtFavorite]);
    Invalidate();
}

BOOL KQ_UI_TVPaneDlg::OnEraseBkgnd(CDC* dc) {
    DrawPaneBackground(*dc, *this, app().m_skin.windows[kSkinTvPane][kPicBackground], title_);
    return TRUE;
}

void KQ_UI_TVPaneDlg::onKey(int index) {
    KQ_UI_VeloqApp& a = app();
    // Digit keys map index 0..8 to '1'..'9' and index 9 to '0'. Once four digits are typed, the
    // next digit starts a new number: typing 1,2,3,4,5 leaves "5". typed_ thus holds at most four
    // digits, which keeps std::stoi at Enter from overflowing.
    if (index >= 0 && index <= 9) {
        const wchar_t digit = index == 9 ? L'0' : static_cast<wchar_t>(L'1' + index);
        if (typed_.size() >= 4)
            typed_.clear();
        typed_ += digit;
        display_.SetText(typed_);
        return;
    }
    switch (index) {
    case kKeyEnter:
        // When SelectChannelNumber returns false, the typed number is shown as unknown; otherwise
        // the display waits for the box's reply.
        if (!typed_.empty() && !SelectChannelNumber(std::stoi(typed_)))
            showUnknownChannel(std::stoi(typed_));
        typed_.clear();
        break;
    case kKeyLast:
        typed_.clear();
        // previous_ is set only when a confirmed tune changes the channel, so repeated presses
        // alternate between the last two channels.
        if (previous_ >= 0)
            SelectChannelIndex(previous_);
        break;
    case kKeyFavourite: {
        auto& table = a.m_config.m_channelTable;
        const int i = a.m_session.curChannelIndex;
        if (i >= 0 && static_cast<std::size_t>(i) < table.size()) {
            auto& entry = table[static_cast<std::size_t>(i)];
            // Only the in-memory channel table is changed here; the switch button is set to match
            // it.
            entry.isFavourite = entry.isFavourite ? 0 : 1;
            favourite_.SetOn(entry.isFavourite != 0);
        }
        break;
    }
    case kKeyDown:
        StepChannel(-1);
        break;
    case kKeyUp:
        StepChannel(1);
        break;
    default:
        break;
    }
}

// pending_ is set only after the request was sent. The display and curChannelIndex change only
// when onChannelSet handles the box's reply.
bool KQ_UI_TVPaneDlg::SelectChannelIndex(int index) {
    KQ_UI_VeloqApp& a = app();
    const auto& table = a.m_config.m_channelTable;
    if (index < 0 || static_cast<std::size_t>(index) >= table.size() || !a.m_pBoxClient)
        return false;
    if (!a.m_pBoxClient->SendSetChannel(m_hWnd, table[static_cast<std::size_t>(index)].frequency))
        return false;
    pending_ = index;
    return true;
}

bool KQ_UI_TVPaneDlg::SelectChannelNumber(int number) {
    const auto& table = app().m_config.m_channelTable;
    // When several entries carry the same channel number, the first one in table order is tuned.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].channel == number)
            return SelectChannelIndex(static_cast<int>(i));
    return false;
}

// A number the channel table does not have: the display shows it as unknown, and the picture says so.
void KQ_UI_TVPaneDlg::showUnknownChannel(int number) {
    display_.SetText(std::to_wstring(number) + L"?");
    KQ_UI_VeloqApp& a = app();
    const std::wstring format = LoadLanguageString(L"KQ_S_TV_NO_CHANNEL");
    // The on-screen text appears only in live mode and only when the language has the string. Only
    // the first "%d" is replaced: number 12 turns "No channel %d" into "No channel 12".
    if (a.m_pPlayer && a.m_pPlayer->Mode() == PLAYER_MODE_LIVE && !format.empty()) {
        std::wstring text = format;
        if (const std::size_t at = text.find(L"%d"); at != std::wstring::npos)
            text.replace(at, 2, std::to_wstring(number));
        a.m_pPlayer->ShowInfoText(text, false);
    }
}

// Up and down leave a number being typed behind.
void KQ_UI_TVPaneDlg::StepChannel(int step) {
    typed_.clear();
    // Resets the display to the current channel, discarding any typed number before stepping.
    ShowChannelIndex(app().m_session.curChannelIndex);
    const int count = static_cast<int>(app().m_config.m_channelTable.size());
    if (count == 0)
        return;
    const int current = app().m_session.curChannelIndex;
    // With no current channel the step lands on index 0 whatever its direction. The extra + count
    // keeps the result non-negative, since C++ % keeps the sign: count 5, current 0, step -1 gives
    // (-1 % 5 + 5) % 5 = 4; current 4, step +1 gives 0.
    SelectChannelIndex(((current < 0 ? 0 : current + step) % count + count) % count);
}

void KQ_UI_TVPaneDlg::ShowChannelIndex(int index) {
    const auto& table = app().m_config.m_channelTable;
    // An out-of-range index shows "--" and the favourite off, and leaves the session's current
    // channel untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) {
        display_.SetText(L"--");
        favourite_.SetOn(false);
        return;
    }
    // A valid index also becomes the session's current channel, so callers change curChannelIndex
    // through this method.
    app().m_session.curChannelIndex = index;
    display_.SetText(std::to_wstring(table[static_cast<std::size_t>(index)].channel));
    favourite_.SetOn(table[static_cast<std::size_t>(index)].isFavourite != 0);
}

LRESULT KQ_UI_TVPaneDlg::onChannelSet() {
    KQ_UI_VeloqApp& a = app();
    const auto& table = a.m_config.m_channelTable;
    // A reply with nothing pending, or whose index no longer fits the table, is ignored.
    if (pending_ < 0 || static_cast<std::size_t>(pending_) >= table.size())
        return 0;
    // Re-tuning the same channel leaves previous_ as it was.
    if (a.m_session.curChannelIndex != pending_)
        previous_ = a.m_session.curChannelIndex;
    ShowChannelIndex(pending_);
    // The entry is read before pending_ is cleared; only its name and channel number are used
    // afterwards.
    const KQ_UI_FRQ_TABLE_ITEM& entry = table[static_cast<std::size_t>(pending_)];
    pending_ = -1;
    if (a.m_pPlayer && a.m_pPlayer->Mode() == PLAYER_MODE_LIVE)
        a.m_pPlayer->ShowInfoText(entry.name, false);
    // The channel number, not the table index, is written under section "Last Channel", key
    // "channel" of the login's history file; nothing is written when there is no history path.
    const std::wstring history = GetLoginHistoryPath(a.m_config.m_userRecord.text1, g_userDataRoot);
    if (!history.empty())
        WritePrivateProfileStringW(L"Last Channel", L"channel", std::to_wstring(entry.channel).c_str(),
                                   history.c_str());
    return 0;
}

void KQ_UI_RemoteKey::SetHeld(bool held) {
    // Redraws only when the state changes; FALSE skips erasing the background.
    if (held_ != held) {
        held_ = held;
        Invalidate(FALSE);
    }
}

void KQ_UI_RemoteKey::DrawItem(LPDRAWITEMSTRUCT item) {
    // A copy is changed so the caller's structure keeps its state, and a held key is drawn with
    // its pressed face.
    DRAWITEMSTRUCT drawn = *item;
    if (held_)
        drawn.itemState |= ODS_SELECTED;
    KQ_UI_ImageButton::DrawItem(&drawn);
}

KQ_UI_RemotePaneDlg::KQ_UI_RemotePaneDlg() : CDialog(RemotePaneTemplate()) {
    MapCommandRange(kFirstRemoteKey, kFirstRemoteKey + kRemoteKeyCount - 1,
                    [this](UINT id) { onKey(static_cast<int>(id)); });
    for (int id = kFirstRemoteKey; id < kFirstRemoteKey + kRemoteKeyCount; ++id)
        MapUpdateUI(static_cast<UINT>(id), [this, id](CCmdUI* ui) { ui->Enable(takesClicks(id)); });
    MapMessage(WM_BOX_IR_LEARN_RESULT, [this](WPARAM w, LPARAM) { return onLearnResult(w); });
    // The IR data arrives as a byte pointer in WPARAM and its length in LPARAM.
    MapMessage(WM_BOX_IR_DATA, [this](WPARAM w, LPARAM l) { return onBoxCodes(w, l); });
    MapMessage(WM_BOX_IR_DATA_FAILED, [this](WPARAM, LPARAM) { return onBoxCodesFailed(); });
    MapMessage(WM_BOX_IR_SEND_FAILED, [this](WPARAM, LPARAM) {
        MessageBox(LoadLanguageString(L"KQ_S_IR_SEND_FAILED"), L"Solvane Player", MB_ICONINFORMATION);
        return LRESULT{0};
    });
    MapMessage(WM_UI_LANGUAGE_CHANGED, [this](WPARAM, LPARAM) {
        title_ = LoadLanguageString(L"KQ_S_REMOTE_TITLE");
        SetWindowText(title_);
        Invalidate();
        return LRESULT{0};
    });
}

KQ_UI_RemotePaneDlg::~KQ_UI_RemotePaneDlg() {
    DestroyWindow();
}

KQ_UI_VeloqApp& KQ_UI_RemotePaneDlg::app() const {
    return *VeloqApp();
}

BOOL KQ_UI_RemotePaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
    for (int k = 0; k < kRemoteKeyCount; ++k)
        keys_[static_cast<std::size_t>(k)].SubclassDlgItem(static_cast<UINT>(kFirstRemoteKey + k), this);
    ApplySkinLayout();
    // Runs after the keys are subclassed, so their enabled state matches the key map from the
    // first paint.
    ShowKeyMap();
    SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);
    return TRUE;
}

void KQ_UI_RemotePaneDlg::ApplySkinLayout() {
    KQ_UI_VeloqApp& a = app();
    const auto& pictures = a.m_skin.windows[kSkinRemotePane];
    const SkinItemLayout& pane = a.m_config.m_skinWindows[kSkinRemotePane].layout;
    ShapePane(*this, region_, pictures[kPicBackground], pane);
    for (int k = 0; k < kRemoteKeyCount; ++k) {
        KQ_UI_ImageButton& key = keys_[static_cast<std::size_t>(k)];
        key.SetSkin(pictures, a.m_config.m_remoteKeys[static_cast<std::size_t>(k)],
                    pane.cx > 0 ? pane.cx : 150, pane.cy > 0 ? pane.cy : 408);
        key.Place();
    }
    Invalidate();
}

BOOL KQ_UI_RemotePaneDlg::OnEraseBkgnd(CDC* dc) {
    DrawPaneBackground(*dc, *this, app().m_skin.windows[kSkinRemotePane][kPicBackground], title_);
    return TRUE;
}

void KQ_UI_RemotePaneDlg::ShowKeyMap() {
    // UpdateDialogControls needs the window, so calls before the dialog exists do nothing.
    if (m_hWnd)
        UpdateDialogControls();
}

// Learning: every key, or only the one the box learns while it waits for the remote. Use: the learned ones.
bool KQ_UI_RemotePaneDlg::takesClicks(int id) const {
    // While a key is awaited only that key stays enabled; with none awaited (learningKey_ 0) every
    // key is.
    if (learning_)
        return learningKey_ == 0 || learningKey_ == id;
    const auto& keys = app().m_config.m_remoterMapping.keys;
    const auto it = keys.find(id);
    return it != keys.end() && it->second.learned != 0;
}

void KQ_UI_RemotePaneDlg::waitFor(int id) {
    // The key held before is released first, so at most one key shows held. An id of 0 holds none.
    if (learningKey_ >= kFirstRemoteKey)
        keys_[static_cast<std::size_t>(learningKey_ - kFirstRemoteKey)].SetHeld(false);
    learningKey_ = id;
    if (id >= kFirstRemoteKey)
        keys_[static_cast<std::size_t>(id - kFirstRemoteKey)].SetHeld(true);
    ShowKeyMap();
}

void KQ_UI_RemotePaneDlg::BeginLearning(const std::wstring& profile) {
    KQ_UI_RemoterMapping& map = app().m_config.m_remoterMapping;
    // The key map is reloaded only when another profile is named, so learning the current profile
    // keeps its map as it is.
    if (map.name != profile)
        map.LoadProfileToKeyMap(g_irProfileStore, profile);
    learning_ = true;
    profile_ = profile;
    learnedKeys_ = 0;
    waitFor(0);
}

bool KQ_UI_RemotePaneDlg::EndLearning() {
    BoxClientPort* box = app().m_pBoxClient;
    // learning_ is cleared before waitFor so ShowKeyMap computes use-mode enablement.
    learning_ = false;
    waitFor(0);
    if (box)
        box->EndIrLearning(m_hWnd, profile_);
    if (learnedKeys_ > 0) {
        fetching_ = true;
        // A request that cannot be sent takes the same path as a failed fetch: onBoxCodesFailed
        // sees fetching_ set, clears it and tells the watcher.
        if (!box || !box->SendGetIrData(m_hWnd))
            PostMessage(WM_BOX_IR_DATA_FAILED, 0, 0); // said by the pane later, not inside a closing sheet
    }
    return learnedKeys_ > 0;
}

void KQ_UI_RemotePaneDlg::LoginEnded() {
    learning_ = false;
    waitFor(0);
    // The watcher is still told, so it stops waiting. A WM_BOX_IR_DATA that comes later is ignored
    // because fetching_ is now false.
    if (fetching_) {
        fetching_ = false;
        codesTaken();
    }
}

void KQ_UI_RemotePaneDlg::codesTaken() {
    // Only posted when a watcher was set through WatchCodes.
    if (watcher_)
        ::PostMessage(watcher_, WM_UI_IR_CODES_TAKEN, 0, 0);
}

// The box answers one learning at a time; the code it learned stays in the box until its IR data is asked
// for.
LRESULT KQ_UI_RemotePaneDlg::onLearnResult(WPARAM learned) {
    // Results arriving outside learning or with no key awaited are dropped.
    if (!learning_ || learningKey_ == 0)
        return 0;
    // The key is released before any message box, so the pane is back to taking clicks while it
    // shows.
    waitFor(0);
    // Only a WPARAM of exactly 1 counts as learned; any other value reports the key as not
    // learned.
    if (learned != 1) {
        MessageBox(LoadLanguageString(L"KQ_S_IR_KEY_NOT_LEARNED"), L"Solvane Player", MB_ICONINFORMATION);
        return 0;
    }
    ++learnedKeys_;
    return 0;
}

// The box's codes, those just learned among them: the store and its file take them, the key map reloads
// the current profile.
LRESULT KQ_UI_RemotePaneDlg::onBoxCodes(WPARAM block, LPARAM length) {
    if (!fetching_)
        return 0;
    // Cleared first, so a repeated WM_BOX_IR_DATA is not processed twice.
    fetching_ = false;
    KQ_AppConfig& c = app().m_config;
    ReceiveBoxIrData(g_irProfileStore, c.m_remoterMapping, reinterpret_cast<const std::uint8_t*>(block),
                     static_cast<std::size_t>(length),
                     GetLoginHistoryPath(c.m_userRecord.text1, g_userDataRoot));
    ShowKeyMap();
    codesTaken();
    return 0;
}

LRESULT KQ_UI_RemotePaneDlg::onBoxCodesFailed() {
    if (!fetching_)
        return 0;
    fetching_ = false;
    // The watcher is posted to before the modal message box, so it does not wait for the user to
    // close the box.
    codesTaken();
    MessageBox(LoadLanguageString(L"KQ_S_IR_FETCH_FAILED"), L"Solvane Player", MB_ICONINFORMATION);
    return 0;
}

void KQ_UI_RemotePaneDlg::onKey(int id) {
    KQ_UI_VeloqApp& a = app();
    if (!takesClicks(id) || !a.m_pBoxClient)
        return;
    // Key numbers sent to the box start at 1: kFirstRemoteKey sends 1 and kFirstRemoteKey + 4
    // sends 5.
    const DWORD number = static_cast<DWORD>(id - (kFirstRemoteKey - 1));
    if (!learning_) {
        if (!a.m_pBoxClient->SendIrKey(m_hWnd, number, a.m_config.m_remoterMapping.name))
            PostMessage(WM_BOX_IR_SEND_FAILED, 0, 0);
        return;
    }
    // The box learns one key at a time, so clicks while a key is awaited are ignored.
    if (learningKey_ != 0)
        return;
    // The key is held only when the learn request was sent.
    if (a.m_pBoxClient->LearnIrKey(m_hWnd, number, profile_))
        waitFor(id);
    else
        MessageBox(LoadLanguageString(L"KQ_S_IR_KEY_NOT_LEARNED"), L"Solvane Player", MB_ICONINFORMATION);
}
