// Test support: the X server of a test process, where the program's windows show and a user's input
// arrives. One per process (the toolkit stays on the display it opened first), started at the first call:
// an Xvfb of the test's own, with the window manager that VELOQ_TEST_WM names (openbox) when it is set and
// installed. It sets DISPLAY and QT_QPA_PLATFORM=xcb for the toolkit made after it.
#pragma once

#include <string>

namespace onscreen {

// The display's name (":N"); empty when Xvfb is not installed or did not start (Problem() says why).
const std::string& TestDisplay();
const std::string& Problem();
// Whether a window manager runs on the display.
bool WindowManagerRuns();

} // namespace onscreen
