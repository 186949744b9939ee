// Inside of this layer only: an owned window (a dialog, a pane, a message box) has no button of its own in
// a desktop's task bar, as on the system; only the program's unowned windows have one. Each time the
// window is shown, the window manager is told so (_NET_WM_STATE_SKIP_TASKBAR); without one, or on another
// platform than X, nothing happens.
#pragma once

#include <QWidget>

namespace platform::mfc {

void LeaveOffTaskBar(QWidget& window);

} // namespace platform::mfc
