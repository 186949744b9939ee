// The first thing a user does: logs in by the box's address from the login pane and watches the picture;
// and what the user sees when live view cannot go on.
#include "UserFixture.h"

namespace {

using VeloqLiveView = VeloqUserTest;

TEST_F(VeloqLiveView, ALoginByAddressShowsTheBoxsPictureOnTheScreen) {
    RunAsUser([&] {
        LogInByAddress();
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "the video area shows the box's colour bars";
    });
}

// The box restarts its stream (its source was switched at the box) and live view cannot be set up again on
// it: the sound renderer cannot be had. The user is told instead of looking at a picture that stands, and
// live view comes back once it can.
TEST_F(VeloqLiveView, ARestartThatFailsIsToldAndLiveViewComesBack) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        bool told = false;
        {
            const SoundRendererRefused refused;
            box.RestartStream();
            told = onscreen::Eventually(ErrorShown, kShowTime);
        }
        ASSERT_TRUE(told) << "the user is told";
        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view comes back";
    });
}

} // namespace
