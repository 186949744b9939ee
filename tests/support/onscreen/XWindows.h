// Test support: what the X server knows of a window, read on a connection of the test's own, as a window
// manager and a task bar read it: the window it names as its owner (WM_TRANSIENT_FOR), its type and states
// for the window manager (_NET_WM_WINDOW_TYPE, _NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS, atom names), whether
// it is mapped, and where its frame stands on the screen (the window manager's frame around it, the window
// itself without one) and where the window itself stands.
#pragma once

#include <QRect>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CWnd;
class QWidget;

namespace onscreen {

struct XWindow {
    unsigned long owner = 0; // WM_TRANSIENT_FOR; 0 when it names none
    std::vector<std::string> types;
    std::vector<std::string> states;
    std::vector<std::string> allowedActions;
    bool viewable = false;
    QRect frame;  // in root coordinates
    QRect client; // the window itself, in root coordinates
};

// The X window of a toolkit window, and of a window of the program (UI thread); 0 when it has none.
unsigned long XWindowOf(const QWidget& window);
unsigned long XWindowOf(CWnd& window);
// Nothing when the server does not know the window.
std::optional<XWindow> ReadXWindow(unsigned long window);
// The window that shown() finds on the UI thread (null while none is shown), as the server has it once it
// is mapped and its frame stands still, as a user's eyes wait for a window that opens; nothing when that
// did not happen in time.
std::optional<XWindow> SettledXWindow(const std::function<QWidget*()>& shown,
                                      std::chrono::milliseconds within = std::chrono::seconds(20));
bool Contains(const std::vector<std::string>& names, const std::string& name);

} // namespace onscreen
