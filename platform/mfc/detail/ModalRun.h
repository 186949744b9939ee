// Inside of this layer only: what a running modal dialog does to the other windows. It disables its owner
// (the top-level window of its parent) as the window system does: the owner takes no input (clicks, keys,
// the wheel) and answers FALSE to IsWindowEnabled, while the other windows the owner owns (its panes, a
// second dialog it shows modeless) go on taking theirs. A press on the disabled owner, or the window
// system's close request for it (its close box, Alt+F4), brings the innermost running dialog forward
// instead; the owner stays.
#pragma once

#include "platform/mfc/Wnd.h"

namespace platform::mfc {

class ModalRun {
public:
    // For the time the object lives; a dialog without a parent disables nothing.
    ModalRun(CWnd& dialog, CWnd* parent);
    ~ModalRun();
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

private:
    HWND dialog_;
    HWND owner_ = nullptr;
};

// The dialog whose modal loop runs innermost; null when none runs.
CWnd* InnermostModalDialog();

} // namespace platform::mfc
