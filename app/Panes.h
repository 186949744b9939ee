// The side panes docked at the left of the main window: the TV pane (channel keys for the tuner) and the
// remote pane (the learned keys of the IR remote, for the other sources). Both are skinned, captionless and
// shaped by their background picture.
#pragma once

#include "app/SkinControls.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Region.h"

#include <array>
#include <string>

class KQ_UI_VeloqApp;

// Keys 0-9 type a channel number (shown in the display) and Enter tunes it; the last key goes back to the
// channel before; the arrows step through the channel table; the star marks the channel as a favourite.
// A tune sends the set-channel request with the pane as reply window; the reply shows the channel, puts
// its name on the on-screen display and remembers it as the login's last channel.
class KQ_UI_TVPaneDlg : public CDialog {
public:
    KQ_UI_TVPaneDlg();
    ~KQ_UI_TVPaneDlg() override;

    BOOL OnInitDialog() override;
    void ApplySkinLayout();

    bool SelectChannelIndex(int index); // sends the request; false when there is no such channel
    bool SelectChannelNumber(int number);
    void StepChannel(int step);
    void ShowChannelIndex(int index); // the display only, no request
    const std::wstring& Typed() const { return typed_; }
    std::wstring DisplayText() const { return display_.Text(); }

protected:
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    KQ_UI_VeloqApp& app() const;
    void onKey(int index);
    void showUnknownChannel(int number);
    LRESULT onChannelSet();

    std::array<KQ_UI_ImageButton, 15> keys_;
    KQ_UI_SwitchButton favourite_;
    std::wstring title_;
    KQ_UI_TextStatic display_;
    CRgn region_;
    std::wstring typed_;
    int pending_ = -1;
    int previous_ = -1;
};

// A key of the remote pane: held down while the box waits for the remote control's signal for it.
class KQ_UI_RemoteKey : public KQ_UI_ImageButton {
public:
    void SetHeld(bool held);

protected:
    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    bool held_ = false;
};

// In use mode each learned key of the current IR profile (the key map) sends its code through the box; the
// others are greyed. In learning mode (started by the Remoter page) a key asks the box to learn that key for
// the profile: the key stays down and the others grey until the box answers. The box keeps the code it
// learned; the PC has it only from the box's IR data, which the pane asks for when learning ends. Until
// that has come, the store, its file and the key map keep what they held: a code the box never delivered
// is never saved, nor sent back to the box over the code it learned.
class KQ_UI_RemotePaneDlg : public CDialog {
public:
    KQ_UI_RemotePaneDlg();
    ~KQ_UI_RemotePaneDlg() override;

    BOOL OnInitDialog() override;
    void ApplySkinLayout();

    void BeginLearning(const std::wstring& profile);
    // Use mode again, however learning ends (Stop learning, the settings closed): the box is told, and
    // when it learned a key since BeginLearning its IR data is asked for, which the store, its file and
    // the key map take when it comes. Whether a key was learned.
    bool EndLearning();
    // The login is over: learning, and the wait for the box's codes, with it.
    void LoginEnded();
    bool IsLearning() const { return learning_; }
    // Learning has ended and the box's codes are on their way.
    bool IsFetchingCodes() const { return fetching_; }
    // The window told with WM_UI_IR_CODES_TAKEN when the wait for the box's codes is over (a window that is
    // gone by then is not told).
    void WatchCodes(HWND window) { watcher_ = window; }
    // The keys as the key map has them now; called whenever the current profile changed.
    void ShowKeyMap();

protected:
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    KQ_UI_VeloqApp& app() const;
    bool takesClicks(int id) const;
    void onKey(int id);
    void waitFor(int id); // 0: no longer waiting
    LRESULT onLearnResult(WPARAM learned);
    LRESULT onBoxCodes(WPARAM block, LPARAM length);
    LRESULT onBoxCodesFailed();
    void codesTaken();

    std::array<KQ_UI_RemoteKey, 36> keys_;
    std::wstring title_;
    CRgn region_;
    bool learning_ = false;
    std::wstring profile_;
    int learningKey_ = 0; // the key the box is learning, 0 when none
    int learnedKeys_ = 0; // since BeginLearning
    bool fetching_ = false;
    HWND watcher_ = nullptr;
};

// A pane's skin background, drawn at the top-left, with the pane's title in its title band; and the pane's
// shape from it.
void DrawPaneBackground(CDC& dc, CWnd& pane, const CBitmap& background, const std::wstring& title);
void ShapePane(CWnd& pane, CRgn& region, const CBitmap& background, const SkinItemLayout& layout);
