// Test support: a window as the X server shows it, read over a connection of the test's own, not as the
// toolkit believes it. The toolkit calls a window shown as soon as the program asks for it; the server
// shows it only once it is mapped and, where a window manager runs, once the manager has framed it and
// mapped the frame. Until then a click at its place reaches whatever lies beneath. Usable from any thread.
#pragma once

#include <QPoint>

#include <optional>

namespace onscreen {

// Where the server shows the top left corner of a window (an X window id) on the root window; nothing
// while the window, or an ancestor such as the window manager's frame, is not mapped.
std::optional<QPoint> ViewableAt(unsigned window);

} // namespace onscreen
