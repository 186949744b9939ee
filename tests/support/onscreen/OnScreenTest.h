// Test support: the fixture of a test whose user acts on the test display. Without a display the test is
// skipped where Xvfb is not installed and fails where it is; the user types and clicks at the settled pace.
#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/onscreen/TestDisplay.h"
#include "tests/support/onscreen/UserRun.h"
#include "tests/support/onscreen/XUser.h"

#include <gtest/gtest.h>

#include <memory>

namespace onscreen {

class OnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestDisplay().empty()) {
            if (!ServerProcess::Installed("Xvfb"))
                GTEST_SKIP() << Problem();
            FAIL() << Problem();
        }
        user = std::make_unique<XUser>(TestDisplay());
        ASSERT_TRUE(user->Connected()) << "the X server has no XTEST";
        user->SetPace(Settle);
    }

    std::unique_ptr<XUser> user;
};

} // namespace onscreen
