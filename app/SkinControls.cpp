/*
 * Implements the skinned controls: frames are cut as bitmaps of their own, either from the
 * window's state pictures or from strips, and each control's DrawItem or OnPaint picks one by
 * state and draws a plain 3-D look when there is no picture. A layout is placed twice: once in the
 * skin's size to cut pictures, and again in the parent's client size to move the window. The
 * slider maps pixels onto its range and tells its parent only on release. The login radios share
 * g_loginMode, and a radio reads as selected only while that global equals its own type.
 */
#include "app/SkinControls.h"

#include <algorithm>
#include <cstdio>

// Starts at the ID type, which matches the one radio that LoginRadio builds already selected.
int g_loginMode = LOGIN_MODE_ID;

namespace {

constexpr int kCaptionPixels = 12; // the skins' captions of five letters and more

// A piece of a picture as a bitmap of its own (null when the piece lies outside).
CBitmap cutPicture(const CBitmap& source, const CRect& rect) {
    CBitmap piece;
    const CSize size = source.GetSize();
    // Returns a null bitmap when the source is null, the rect is empty or any edge lies outside
    // the picture; for example, (100,0,140,30) on a 120-pixel-wide picture fails because 140 >
    // 120.
    if (source.IsNull() || rect.IsRectEmpty() || rect.left < 0 || rect.top < 0 || rect.right > size.cx ||
        rect.bottom > size.cy)
        return piece;
    CBitmap from = source;
    piece.CreateBitmap(rect.Width(), rect.Height());
    CDC src, dst;
    src.CreateCompatibleDC(nullptr);
    dst.CreateCompatibleDC(nullptr);
    src.SelectObject(&from);
    dst.SelectObject(&piece);
    dst.BitBlt(0, 0, rect.Width(), rect.Height(), &src, rect.left, rect.top);
    // Deselects the piece so the returned bitmap is no longer held by the memory DC.
    dst.SelectObject(static_cast<CBitmap*>(nullptr));
    return piece;
}

void drawPicture(CDC& dc, const CBitmap& picture, int x, int y) {
    CBitmap copy = picture;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    memory.SelectObject(&copy);
    const CSize size = picture.GetSize();
    dc.BitBlt(x, y, size.cx, size.cy, &memory, 0, 0);
}

// Disabled wins over pressed, and pressed wins over hot: a disabled button under the pointer uses
// frame 3, and a pressed button under the pointer uses frame 2.
int frameOf(UINT state) {
    if (state & ODS_DISABLED)
        return 3;
    if (state & ODS_SELECTED)
        return 2;
    if (state & ODS_HOTLIGHT)
        return 1;
    return 0;
}

CRect skinRect(const SkinItemLayout& layout, CWnd* window) {
    // Without a parent the client area stays 0 x 0, and the layout is placed in an area of no
    // size.
    CWnd* parent = window->GetParent();
    RECT client{0, 0, 0, 0};
    if (parent)
        parent->GetClientRect(&client);
    return PlaceLayout(layout, client.right, client.bottom);
}

} // namespace

void ButtonFrames::cut(const std::array<CBitmap, 5>& window, const CRect& rect) {
    // Frame i comes from picture kPicNormal + i, so four consecutive pictures starting at the
    // normal one are used.
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] =
            cutPicture(window[static_cast<std::size_t>(kPicNormal + i)], rect);
    // A state picture that is missing borrows the normal look.
    for (CBitmap& f : frame)
        if (f.IsNull())
            f = frame[0];
}

void ButtonFrames::strip(const CBitmap& picture, int cx, int cy, int row) {
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] =
            cutPicture(picture, CRect(i * cx, row * cy, (i + 1) * cx, (row + 1) * cy));
    // If frame 0 is null too, every frame stays null, and draw falls back to the plain button.
    for (CBitmap& f : frame)
        if (f.IsNull())
            f = frame[0];
}

// The pictured path draws no text; text is written only on the plain 3-D fallback.
void ButtonFrames::draw(CDC& dc, const RECT& rect, UINT itemState, const std::wstring& text) const {
    const CBitmap& picture = frame[static_cast<std::size_t>(frameOf(itemState))];
    if (!picture.IsNull()) {
        drawPicture(dc, picture, rect.left, rect.top);
        return;
    }
    const bool down = itemState & ODS_SELECTED;
    dc.FillSolidRect(rect, RGB(212, 208, 200));
    // Light edges top-left and dark edges bottom-right when up, swapped when pressed.
    dc.Draw3dRect(rect, down ? RGB(128, 128, 128) : RGB(255, 255, 255),
                  down ? RGB(255, 255, 255) : RGB(64, 64, 64));
    RECT inner = rect;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor((itemState & ODS_DISABLED) ? RGB(128, 128, 128) : RGB(0, 0, 0));
    dc.DrawText(text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void KQ_UI_ImageButton::SetSkin(const std::array<CBitmap, 5>& window, const SkinItemLayout& layout,
                                int skinCx, int skinCy) {
    layout_ = layout;
    // The pictures span the whole window, so the cut uses the layout placed in the skin's size;
    // Place later uses the parent's real client size.
    frames_.cut(window, PlaceLayout(layout, skinCx, skinCy));
    Invalidate(FALSE);
}

void KQ_UI_ImageButton::Place() {
    const CRect r = skinRect(layout_, this);
    MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
}

void KQ_UI_ImageButton::DrawItem(LPDRAWITEMSTRUCT item) {
    frames_.draw(*item->pDC, item->rcItem, item->itemState, GetWindowText());
}

void KQ_UI_SwitchButton::SetSecondFace(const CBitmap& strip) {
    // Frames of the layout's size, from row 0 of the strip.
    second_.strip(strip, layout_.cx, layout_.cy);
    Invalidate(FALSE);
}

void KQ_UI_SwitchButton::SetOn(bool on) {
    // Redraws only when the state actually changes.
    if (on_ != on) {
        on_ = on;
        Invalidate(FALSE);
    }
}

void KQ_UI_SwitchButton::SetCaptions(const std::wstring& off, const std::wstring& on) {
    offCaption_ = off;
    onCaption_ = on;
    Invalidate(FALSE);
}

void KQ_UI_SwitchButton::DrawItem(LPDRAWITEMSTRUCT item) {
    const std::wstring& caption = Caption();
    // When the "_ext" strip gave no frames, the on state still draws the off frames.
    const ButtonFrames& face = on_ && !second_.empty() ? second_ : frames_;
    face.draw(*item->pDC, item->rcItem, item->itemState, caption.empty() ? GetWindowText() : caption);
    // Writing the caption here is needed only on a pictured face; a plain face already got the
    // caption as its text from draw.
    if (caption.empty() || face.empty())
        return;
    // As the skins write on their keys: bold and white, with a faint shadow; grey when disabled.
    CDC& dc = *item->pDC;
    CFont font;
    font.CreateFont(kCaptionPixels, L"DejaVu Sans", true);
    CFont* before = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    const bool disabled = item->itemState & ODS_DISABLED;
    const int down = (item->itemState & ODS_SELECTED) ? 1 : 0;
    // A pressed key shifts the caption down one pixel, and the shadow sits one pixel below the
    // caption.
    RECT r{item->rcItem.left, item->rcItem.top + down, item->rcItem.right, item->rcItem.bottom + down};
    if (!disabled) {
        RECT shadow{r.left, r.top + 1, r.right, r.bottom + 1};
        dc.SetTextColor(RGB(40, 40, 48));
        dc.DrawText(caption, &shadow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc.SetTextColor(disabled ? RGB(170, 170, 170) : RGB(255, 255, 255));
    dc.DrawText(caption, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Puts back the DC's previous font before the local font goes out of scope.
    dc.SelectObject(before);
}

void KQ_UI_SourceButton::SetSourceFaces(const CBitmap& grid) {
    for (int row = 0; row < 3; ++row)
        faces_[static_cast<std::size_t>(row)].strip(grid, layout_.cx, layout_.cy, row);
    Invalidate(FALSE);
}

void KQ_UI_SourceButton::SetIndicator(int index) {
    // Any index outside 0 to 2 becomes -1, so an index of 3 shows no source.
    indicator_ = index >= 0 && index < 3 ? index : -1;
    Invalidate(FALSE);
}

void KQ_UI_SourceButton::DrawItem(LPDRAWITEMSTRUCT item) {
    // A source whose row has no frames falls back to the window's frames, but it still passes the
    // source name as the fallback text.
    const bool own = indicator_ >= 0 && !faces_[static_cast<std::size_t>(indicator_)].empty();
    static const wchar_t* const kNames[3] = {L"TV", L"CV", L"SV"};
    (own ? faces_[static_cast<std::size_t>(indicator_)] : frames_)
        .draw(*item->pDC, item->rcItem, item->itemState,
              indicator_ >= 0 ? kNames[indicator_] : GetWindowText());
}

KQ_UI_CheckBox::KQ_UI_CheckBox() {
    MapMessage(BM_GETCHECK, [this](WPARAM, LPARAM) { return LRESULT{checked_}; });
    MapMessage(BM_SETCHECK, [this](WPARAM w, LPARAM) {
        // Any wParam other than BST_CHECKED unchecks, BST_INDETERMINATE included.
        checked_ = w == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        Invalidate(FALSE);
        return LRESULT{0};
    });
    MapMessage(WM_LBUTTONUP, [this](WPARAM w, LPARAM l) {
        // Toggles only when the button is still pushed at release, and then continues with the
        // default handling of WM_LBUTTONUP.
        const bool click = IsPushed();
        if (click) {
            checked_ = checked_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            Invalidate(FALSE);
        }
        return DefWindowProc(WM_LBUTTONUP, w, l);
    });
}

void KQ_UI_CheckBox::DrawItem(LPDRAWITEMSTRUCT item) {
    RECT box = item->rcItem;
    // The box is at most 13 pixels, and smaller in a smaller item. It is centred vertically: in an
    // item 20 pixels high, top moves down (20 - 13) / 2 = 3 pixels.
    const int side = std::min<int>(13, std::min(box.right - box.left, box.bottom - box.top));
    box.right = box.left + side;
    box.top += ((item->rcItem.bottom - item->rcItem.top) - side) / 2;
    box.bottom = box.top + side;
    item->pDC->DrawFrameControl(&box, DFC_BUTTON,
                                DFCS_BUTTONCHECK | (checked_ ? DFCS_CHECKED : 0) |
                                    ((item->itemState & ODS_DISABLED) ? DFCS_INACTIVE : 0));
}

void KQ_UI_New_Slider::SetSkin(const std::array<CBitmap, 5>& window,
                               const std::array<SkinItemLayout, 2>& layout, int skinCx, int skinCy) {
    layout_ = layout;
    groove_ = cutPicture(window[kPicNormal], PlaceLayout(layout[0], skinCx, skinCy));
    const CRect thumb = PlaceLayout(layout[1], skinCx, skinCy);
    thumbActive_ = cutPicture(window[kPicHover], thumb);
    thumbDisabled_ = cutPicture(window[kPicDisable], thumb);
    Invalidate();
}

// The slider's window spans the track and the thumb's height; the track is centred in it.
void KQ_UI_New_Slider::Place() {
    const CRect track = skinRect(layout_[0], this);
    const CRect thumb = skinRect(layout_[1], this);
    // The window runs from the higher top to the lower bottom. For a track at 100 that is 6 high
    // and a thumb at 96 that is 14 high, it spans 96 to 110.
    const int top = std::min(track.top, thumb.top);
    const int bottom = std::max(track.bottom, thumb.bottom);
    MoveWindow(track.left, top, std::max(track.Width(), thumb.Width()), bottom - top, TRUE);
}

void KQ_UI_New_Slider::SetRange(int minimum, int maximum) {
    min_ = minimum;
    // A maximum below the minimum collapses onto the minimum, and SetPos clamps the old position
    // into the new range.
    max_ = std::max(minimum, maximum);
    SetPos(pos_);
}

void KQ_UI_New_Slider::SetPos(int position) {
    pos_ = std::clamp(position, min_, max_);
    Invalidate();
}

void KQ_UI_New_Slider::SetActive(bool active) {
    active_ = active;
    // Ending a drag here means a later button release posts no change.
    if (!active)
        dragging_ = false;
    Invalidate();
}

int KQ_UI_New_Slider::thumbLeft() const {
    RECT client;
    GetClientRect(&client);
    const int travel = std::max(0, static_cast<int>(client.right) - layout_[1].cx);
    // For a width of 200, a thumb 10 wide, a range 0 to 1000 and position 500: travel is 190, so
    // the left edge is 500 * 190 / 1000 = 95. The product is computed in long long, and an empty
    // range gives 0.
    return max_ > min_ ? static_cast<int>(static_cast<long long>(pos_ - min_) * travel / (max_ - min_)) : 0;
}

void KQ_UI_New_Slider::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // The groove and the thumb are each centred vertically by their own layout height.
    const int grooveTop = (client.bottom - layout_[0].cy) / 2;
    if (!groove_.IsNull()) {
        drawPicture(dc, groove_, 0, grooveTop);
    } else {
        dc.FillSolidRect(0, grooveTop, client.right, layout_[0].cy, RGB(60, 60, 60));
        dc.Draw3dRect(RECT{0, grooveTop, client.right, grooveTop + layout_[0].cy}, RGB(30, 30, 30),
                      RGB(160, 160, 160));
    }
    const int x = thumbLeft();
    const int thumbTop = (client.bottom - layout_[1].cy) / 2;
    const CBitmap& thumb = active_ ? thumbActive_ : thumbDisabled_;
    if (!thumb.IsNull()) {
        drawPicture(dc, thumb, x, thumbTop);
    } else {
        const RECT r{x, thumbTop, x + layout_[1].cx, thumbTop + layout_[1].cy};
        dc.FillSolidRect(r, active_ ? RGB(220, 220, 220) : RGB(140, 140, 140));
        dc.Draw3dRect(r, RGB(255, 255, 255), RGB(64, 64, 64));
    }
}

// The whole drawn track maps onto the range, its first pixel to the minimum and its last to the maximum,
// so that every place on it is a place of its own (the thumb, kept inside the track, still covers the
// pointer).
void KQ_UI_New_Slider::follow(int x) {
    RECT client;
    GetClientRect(&client);
    const int last = std::max(1, static_cast<int>(client.right) - 1);
    const int offset = std::clamp(x, 0, last);
    // Width 201 gives last = 200, so x = 100 maps to 100 * 1000 / 200 = 500 for a range of 0 to
    // 1000. last is at least 1, so a window 1 pixel wide or less never divides by zero.
    SetPos(min_ + static_cast<int>(static_cast<long long>(offset) * (max_ - min_) / last));
}

void KQ_UI_New_Slider::OnLButtonDown(UINT, POINT point) {
    // An inactive or disabled slider starts no drag, so its moves and release do nothing.
    if (!active_ || !IsWindowEnabled())
        return;
    dragging_ = true;
    follow(point.x);
}

void KQ_UI_New_Slider::OnMouseMove(UINT, POINT point) {
    if (dragging_)
        follow(point.x);
}

void KQ_UI_New_Slider::OnLButtonUp(UINT, POINT point) {
    if (!dragging_)
        return;
    dragging_ = false;
    follow(point.x);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_UI_SLIDER_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void KQ_UI_TextStatic::SetText(const std::wstring& text) {
    text_ = text;
    RedrawWindow();
}

void KQ_UI_TextStatic::SetTextColor(COLORREF colour) {
    colour_ = colour;
    Invalidate();
}

void KQ_UI_TextStatic::MarkShown(bool shown) {
    shown_ = shown;
    Invalidate();
}

void KQ_UI_TextStatic::DrawItem(LPDRAWITEMSTRUCT item) {
    // A control marked hidden paints nothing at all, not even its text.
    if (!shown_)
        return;
    RECT r = item->rcItem;
    item->pDC->SetBkMode(TRANSPARENT);
    item->pDC->SetTextColor(colour_);
    // Long text is cut with an ellipsis, and format_ supplies only the horizontal alignment.
    item->pDC->DrawText(text_, &r, format_ | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

std::wstring KQ_UI_CTimeStatic::Format(int seconds) {
    wchar_t text[32];
    // Hours do not wrap at 24: 90061 seconds shows as "25:01:01".
    std::swprintf(text, 32, L"%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

void KQ_UI_CTimeStatic::StartClock() {
    // running_ is set only if SetTimer succeeded, and a clock that is already running starts no
    // second timer.
    if (!running_ && SetTimer(1, 1000, nullptr))
        running_ = true;
}

void KQ_UI_CTimeStatic::StopClock() {
    if (running_)
        KillTimer(1);
    running_ = false;
}

void KQ_UI_CTimeStatic::Reset() {
    StopClock();
    seconds_ = 0;
    SetText(Format(0));
}

void KQ_UI_CTimeStatic::Show(int seconds) {
    // Stops the clock first, so the time shown is not advanced afterwards.
    StopClock();
    seconds_ = seconds;
    SetText(Format(seconds));
}

void KQ_UI_CTimeStatic::Advance() {
    ++seconds_;
    SetText(Format(seconds_));
}

void KQ_UI_CTimeStatic::OnTimer(UINT_PTR id) {
    if (id == 1)
        Advance();
}

void CStaticEz::DrawItem(LPDRAWITEMSTRUCT item) {
    RECT r = item->rcItem;
    item->pDC->SetBkMode(TRANSPARENT);
    item->pDC->SetTextColor(RGB(0, 0, 0));
    item->pDC->DrawText(GetWindowText(), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

KQ_UI_COwnerRadio::KQ_UI_COwnerRadio(const std::wstring& caption, int loginType, bool selected)
    : caption_(caption), loginType_(loginType), selected_(selected) {}

void KQ_UI_COwnerRadio::Select() {
    // The previously selected radio keeps its selected_ flag, but it reads as unselected once the
    // global names another type. Invalidating the parent lets the other radios repaint.
    g_loginMode = loginType_;
    selected_ = true;
    if (CWnd* parent = GetParent())
        parent->Invalidate(FALSE);
    Invalidate(FALSE);
}

void KQ_UI_COwnerRadio::OnLButtonDown(UINT flags, POINT point) {
    if (IsWindowEnabled())
        Select();
    // The base handler still runs after the selection.
    CButton::OnLButtonDown(flags, point);
}

void KQ_UI_COwnerRadio::DrawItem(LPDRAWITEMSTRUCT item) {
    const RECT& r = item->rcItem;
    // The text starts 17 pixels in, past the 12-pixel circle, and its right edge lies at least 45
    // pixels from the left.
    RECT text{r.left + 17, r.top, std::max(r.left + 45, r.right), r.top + 15}; // wide enough for "DDNS"
    item->pDC->SetBkMode(TRANSPARENT);
    item->pDC->SetTextColor(RGB(0, 0, 0));
    item->pDC->DrawText(caption_, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    RECT box{r.left, r.top + 1, r.left + 12, r.top + 13};
    // Drawn checked while it is pressed as well as while it is selected.
    const bool checked = (item->itemState & ODS_SELECTED) || IsSelected();
    item->pDC->DrawFrameControl(&box, DFC_BUTTON,
                                DFCS_BUTTONRADIO | DFCS_TRANSPARENT | (checked ? DFCS_CHECKED : 0));
}

KQ_UI_COwnerRadio& LoginRadio(int loginType) {
    static KQ_UI_COwnerRadio radios[3] = {
        {L"ID", LOGIN_MODE_ID, true}, {L"IP", LOGIN_MODE_IP, false}, {L"DDNS", LOGIN_MODE_DDNS, false}};
    // The radios are built on the first call. Types out of range are clamped, so -1 gives the ID
    // radio and 5 gives the DDNS radio.
    return radios[std::clamp(loginType, 0, 2)];
}
