// Test hook of the on-screen display.
#pragma once

#include <functional>

// While set, called on the OSD thread at the start of every draw of the display (over the video or into
// the window), so that a test can hold a draw up.
void SetOsdDrawHook(std::function<void()> hook);
