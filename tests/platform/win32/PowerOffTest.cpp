#include "platform/win32/PowerOff.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The system command replaced by a script of the test's own: the PATH holds only the test's folder, so the
// real command is never found.
class PowerOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        ::setenv("PATH", temp.root().c_str(), 1);
    }
    void TearDown() override {
        if (savedPath_)
            ::setenv("PATH", savedPath_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    // A systemctl that writes its arguments beside itself and ends with the exit code.
    void fakeSystemctl(int exitCode) {
        temp.write("systemctl",
                   "#!/bin/sh\necho \"$@\" > \"${0%/*}/asked\"\nexit " + std::to_string(exitCode) + "\n");
        std::filesystem::permissions(temp / "systemctl", std::filesystem::perms::owner_all);
    }

    TempFolder temp;

private:
    std::optional<std::string> savedPath_;
};

TEST_F(PowerOffTest, AsksTheSystemToPowerOffAndReportsItsAnswer) {
    struct Case {
        UINT flags;
        int exitCode;
        BOOL result;
        const char* asked; // null: the system was not asked
    } cases[] = {
        {EWX_SHUTDOWN | EWX_FORCE, 0, TRUE, "poweroff\n"},
        {EWX_POWEROFF, 0, TRUE, "poweroff\n"},
        {EWX_SHUTDOWN | EWX_FORCE, 1, FALSE, "poweroff\n"}, // refused: no right to power off
        {EWX_FORCE, 0, FALSE, nullptr},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(temp / "asked");
        fakeSystemctl(c.exitCode);
        EXPECT_EQ(ExitWindowsEx(c.flags, 0), c.result) << c.flags << " " << c.exitCode;
        EXPECT_EQ(temp.exists("asked"), c.asked != nullptr);
        if (c.asked) {
            EXPECT_EQ(temp.read("asked"), c.asked);
        }
    }
    std::filesystem::remove(temp / "systemctl");
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0)); // no such command
}

} // namespace
