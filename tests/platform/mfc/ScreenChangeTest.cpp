// A change of the display under a running program, on an X server of the test's own: the screen takes a new
// resolution (and then its old one back), and every top-level window hears of each change as
// WM_SETTINGCHANGE, as the system tells its windows; a child window does not. Skipped where Xvfb is not
// installed.
#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/onscreen/TestDisplay.h"

#include <gtest/gtest.h>

namespace {

class Listening : public CWnd {
public:
    Listening() {
        MapMessage(WM_SETTINGCHANGE, [this](WPARAM w, LPARAM) {
            ++changes;
            workArea = w == SPI_SETWORKAREA;
            return LRESULT{0};
        });
    }
    int changes = 0;
    bool workArea = false;
};

TEST(ScreenChange, TopLevelWindowsHearOfANewResolution) {
    if (onscreen::TestDisplay().empty()) {
        if (!ServerProcess::Installed("Xvfb"))
            GTEST_SKIP() << onscreen::Problem();
        FAIL() << onscreen::Problem();
    }
    platform::mfc::EnsureToolkit();
    Listening shown, hidden, child;
    ASSERT_TRUE(shown.CreateEx(0, L"", L"shown", WS_POPUP | WS_VISIBLE, RECT{10, 10, 210, 110}, nullptr, 0));
    ASSERT_TRUE(hidden.CreateEx(0, L"", L"hidden", WS_POPUP, RECT{10, 10, 210, 110}, nullptr, 0));
    ASSERT_TRUE(child.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, &shown, 7));
    platform::mfc::PumpUiFor(100);
    ASSERT_EQ(shown.changes, 0);

    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1280, 1024}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const int shownBefore = shown.changes, hiddenBefore = hidden.changes;
        ASSERT_TRUE(onscreen::SetScreenSize(width, height));
        EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return shown.changes > shownBefore; }, 10000));
        EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return hidden.changes > hiddenBefore; }, 10000));
        EXPECT_TRUE(shown.workArea);
    }
    EXPECT_EQ(child.changes, 0);
}

} // namespace
