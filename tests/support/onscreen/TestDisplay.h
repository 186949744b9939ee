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
// Gives the display's screen a new resolution, as a user's display settings do (RandR: the one output
// shows a mode of that size, and the screen takes its size); at most the size the server started with.
// false when the server does not take it.
bool SetScreenSize(int width, int height);

} // namespace onscreen
