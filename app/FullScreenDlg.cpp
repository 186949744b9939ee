/*
 * A borderless dialog that shows a video box's picture over the whole monitor it was on. Enter
 * moves the rendering surface of the source window onto the dialog's own video box; Leave hands it
 * back and hides the dialog. A double-click, Escape or F11 leaves, and the main window's
 * accelerators keep working while the dialog shows.
 */
#include "app/FullScreenDlg.h"

#include "app/Menus.h"
#include "app/Templates.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"

KQ_UI_FullScreenDlg::KQ_UI_FullScreenDlg() : CDialog(FullScreenTemplate()) {
    MapMessage(WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) {
        Leave();
        return LRESULT{0};
    });
}

KQ_UI_FullScreenDlg::~KQ_UI_FullScreenDlg() {
    Leave();
    DestroyWindow();
}

BOOL KQ_UI_FullScreenDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    video_.Attach(IDC_VIDEO_BOX, this);
    return TRUE;
}

void KQ_UI_FullScreenDlg::Enter(KQ_UI_VideoBox& source) {
    // Needs the window created; an Enter while a source is already shown is ignored, so Leave
    // always returns the surface to that first source.
    if (!m_hWnd || source_)
        return;
    source_ = &source;
    platform::dshow::RegisterVideoSurface(source.m_hWnd, &video_);
    // The whole screen the picture was on, and the keyboard, with or without a window manager.
    RECT screen;
    source.GetMonitorArea(&screen);
    SetTopMost(true);
    SetWindowPos(nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_NOZORDER);
    SetFullScreen(true); // above a desktop's panels too
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
    SetFocus();
}

void KQ_UI_FullScreenDlg::Leave() {
    if (!source_)
        return;
    // The surface goes back to the source before source_ is cleared; the destructor calls Leave,
    // so a source is not left without its surface.
    platform::dshow::RegisterVideoSurface(source_->m_hWnd, source_);
    source_ = nullptr;
    video_.Clear();
    ShowWindow(SW_HIDE);
    if (KQ_UI_VeloqApp* app = VeloqApp(); app && app->m_pMainDlg)
        app->m_pMainDlg->SetFocus();
}

void KQ_UI_FullScreenDlg::OnSize(UINT, int cx, int cy) {
    if (video_.m_hWnd)
        video_.MoveWindow(0, 0, cx, cy, TRUE);
}

BOOL KQ_UI_FullScreenDlg::PreTranslateMessage(MSG* msg) {
    // VK_F1 + 10 is F11; this key and Escape leave full screen and are consumed.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_F1 + 10)) {
        Leave();
        return TRUE;
    }
    KQ_UI_VeloqApp* app = VeloqApp();
    if (app && app->m_pMainDlg && TranslateAccelerator(app->m_pMainDlg->m_hWnd, MainAccelerators(), msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
