// The first thing a user does: logs in by the box's address from the login pane and watches the picture.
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

} // namespace
