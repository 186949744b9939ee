/*
 * A floating snapshot list with a picture preview. AddSnapshot stores each full path in files_ and
 * adds its file name to the combo box, so combo entry i always names files_[i], and it selects the
 * new entry. Each selection, whether from AddSnapshot or from the user in the combo, goes through
 * showSelected, which loads that file into the preview and repaints it. The preview draws the
 * picture scaled to fit on black. The first time the dialog appears, it is placed beside the main
 * window and whichever of its panes are visible.
 */
#include "app/SnapDialog.h"

#include "app/Docking.h"
#include "app/Language.h"
#include "app/LoginDialog.h"
#include "app/Panes.h"
#include "app/Templates.h"
#include "app/VeloqApp.h"

#include <algorithm>

namespace {

constexpr int kTitleBand = 28; // the main window's title bar, never covered

} // namespace

// Selection changes redraw the preview. The language message sets the title and close-button
// texts, and OnInitDialog sends it once so they are set before the first show.
KQ_UI_SnapDialog::KQ_UI_SnapDialog() : CDialog(SnapDialogTemplate()) {
    MapNotify(IDC_SNAP_LIST, CBN_SELCHANGE, [this] { showSelected(); });
    MapMessage(WM_UI_LANGUAGE_CHANGED, [this](WPARAM, LPARAM) {
        SetWindowText(LoadLanguageString(L"KQ_S_SNAP_TITLE"));
        GetDlgItem(IDCANCEL)->SetWindowText(LoadLanguageString(L"KQ_S_SNAP_CLOSE"));
        return LRESULT{0};
    });
}

KQ_UI_SnapDialog::~KQ_UI_SnapDialog() {
    DestroyWindow();
}

BOOL KQ_UI_SnapDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // The status static becomes the preview, whose DrawItem paints the control's face.
    preview_.SubclassDlgItem(IDC_STATIC_STATUS, this);
    // The template's open and folder buttons are hidden. Each is tested for null first, so a
    // template without one still works.
    for (int id : {IDC_SNAP_OPEN, IDC_SNAP_FOLDER})
        if (CWnd* unused = GetDlgItem(id))
            unused->ShowWindow(SW_HIDE);
    SendMessage(WM_UI_LANGUAGE_CHANGED, 0, 0);
    return TRUE;
}

CComboBox* KQ_UI_SnapDialog::list() const {
    return static_cast<CComboBox*>(GetDlgItem(IDC_SNAP_LIST));
}

// The path and the combo entry are appended together to keep their indexes equal. The name shown
// is the text after the last backslash or slash: "C:\snap\a.bmp" shows "a.bmp", and a path with
// neither shows whole.
void KQ_UI_SnapDialog::AddSnapshot(const std::wstring& path) {
    files_.push_back(path);
    if (CComboBox* combo = list()) {
        const std::size_t cut = path.find_last_of(L"\\/");
        combo->AddString(cut == std::wstring::npos ? path : path.substr(cut + 1));
        combo->SetCurSel(combo->GetCount() - 1);
    }
    showSelected();
    // Placement happens only while hidden, so a visible dialog the user has moved stays where it
    // is. SW_SHOWNA leaves the activation where it was.
    if (!IsWindowVisible())
        placeBesideTheMainWindow();
    ShowWindow(SW_SHOWNA);
}

// The group starts as the main window's rectangle and is widened sideways to each visible pane.
// For example, a main window at x 100..500 plus a login pane at 500..700 gives 100..700.
// PlaceBeside then picks a point in the work area next to that group, keeping clear of kTitleBand.
void KQ_UI_SnapDialog::placeBesideTheMainWindow() {
    CWnd* main = GetParent();
    KQ_UI_VeloqApp* a = VeloqApp();
    if (!main || !a)
        return;
    RECT group, work, own;
    main->GetWindowRect(&group);
    for (CWnd* pane : {static_cast<CWnd*>(a->m_pLoginDlg), static_cast<CWnd*>(a->m_pTvPane),
                       static_cast<CWnd*>(a->m_pRemotePane)})
        if (pane && pane->IsWindowVisible()) {
            RECT r;
            pane->GetWindowRect(&r);
            group.left = std::min(group.left, r.left); // tops stay the main window's
            group.right = std::max(group.right, r.right);
        }
    GetWorkArea(&work);
    GetWindowRect(&own);
    const POINT at = PlaceBeside(work, group, SIZE{own.right - own.left, own.bottom - own.top}, kTitleBand);
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every point counts as caption, so the dialog can be dragged from anywhere.
LRESULT KQ_UI_SnapDialog::OnNcHitTest(POINT) {
    return HTCAPTION;
}

// The old picture is released first, so nothing stale stays shown when the index is -1 (no
// selection or no combo) or out of range.
void KQ_UI_SnapDialog::showSelected() {
    CComboBox* combo = list();
    const int index = combo ? combo->GetCurSel() : -1;
    preview_.picture.DeleteObject();
    if (index >= 0 && static_cast<std::size_t>(index) < files_.size())
        preview_.picture.LoadPicture(files_[static_cast<std::size_t>(index)]);
    preview_.Invalidate();
}

// The box is filled black, then the picture is centred. For example, a 320x240 box and a 640x360
// picture give a scale of min(0.5, 0.667) = 0.5. That draws 320x180 at a vertical offset of 30.
void KQ_UI_SnapDialog::Preview::DrawItem(LPDRAWITEMSTRUCT item) {
    CDC& dc = *item->pDC;
    const CRect box(item->rcItem);
    dc.FillSolidRect(box, RGB(0, 0, 0));
    if (picture.IsNull())
        return;
    const CSize size = picture.GetSize();
    // Scaled to fit, aspect kept.
    const double scale =
        std::min(static_cast<double>(box.Width()) / size.cx, static_cast<double>(box.Height()) / size.cy);
    const int w = static_cast<int>(size.cx * scale);
    const int h = static_cast<int>(size.cy * scale);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    memory.SelectObject(&picture);
    // HALFTONE gives smoother results when shrinking.
    dc.SetStretchBltMode(HALFTONE);
    dc.StretchBlt(box.left + (box.Width() - w) / 2, box.top + (box.Height() - h) / 2, w, h, &memory, 0, 0,
                  size.cx, size.cy);
}
