/*
 * Records the active window and the focused widget when built; when destroyed, it reactivates that
 * window and refocuses the widget if it is still visible, enabled and in that window.
 */
#include "platform/mfc/detail/KeyboardReturn.h"

#include <QApplication>

namespace platform::mfc {

KeyboardReturn::KeyboardReturn()
    : active_(QApplication::activeWindow()), focus_(QApplication::focusWidget()) {}

KeyboardReturn::~KeyboardReturn() {
    if (!active_ || !active_->isVisible())
        return;
    active_->activateWindow();
    if (focus_ && focus_->window() == active_ && focus_->isVisible() && focus_->isEnabled())
        focus_->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace platform::mfc
