#include "platform/win32/Clock.h"
#include "platform/win32/ClockHooks.h"
#include "platform/win32/Messages.h"

#include "tests/support/ScaledTime.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using Real = std::chrono::steady_clock;

class ClockTest : public ScaledTime {
protected:
    ClockTest() : ScaledTime(100.0) {}
};

// A 90-second wait of the program passes in under a second of real time at scale 100, and the tick count
// moves by the scaled amount.
TEST_F(ClockTest, SleepAndTickCountFollowTheScale) {
    const DWORD before = GetTickCount();
    const auto realBefore = Real::now();
    Sleep(90000);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 90000u);
    EXPECT_LT(Real::now() - realBefore, std::chrono::seconds(45)); // far below 90 s: the scale was applied
}

TEST_F(ClockTest, ChangingTheScaleNeverMovesTheClockBack) {
    for (double scale : {100.0, 1.0, 1000.0, 0.5, 100.0}) {
        const ULONGLONG before = GetTickCount64();
        platform::SetTimeScale(scale);
        EXPECT_GE(GetTickCount64(), before) << "scale " << scale;
    }
    platform::SetTimeScale(-3.0); // ignored
    EXPECT_EQ(platform::TimeScale(), 100.0);
}

TEST_F(ClockTest, TimerPeriodsAreScaledTime) {
    HWND hwnd = platform::CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    static int expiries;
    expiries = 0;
    SetTimer(hwnd, 7, 20000, [](HWND, UINT, UINT_PTR, DWORD) { ++expiries; });
    const DWORD start = GetTickCount();
    const auto realStart = Real::now();
    ASSERT_TRUE(platform::PumpUntil([] { return expiries == 3; }, 1000000));
    EXPECT_GE(GetTickCount() - start, 60000u); // never early
    EXPECT_LT(Real::now() - realStart, std::chrono::seconds(30));
    DestroyWindow(hwnd);
}

// A hold a test sets and clears by hand.
struct ManualHold final : platform::ClockHold {
    ManualHold() { platform::AddClockHold(*this); }
    ~ManualHold() { platform::RemoveClockHold(*this); }
    bool Holding() const override { return holding; }
    std::atomic<bool> holding{false};
};

// While held the clock stands still; released, it runs on from where it stood, the held time left out.
TEST_F(ClockTest, AHeldClockStandsStillAndRunsOnFromWhereItStood) {
    platform::SetTimeScale(1000.0);
    ManualHold hold;
    hold.holding = true;
    const ULONGLONG held = GetTickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // 200 s of the clock, were it running
    EXPECT_EQ(GetTickCount64(), held);
    hold.holding = false;
    const ULONGLONG released = GetTickCount64();
    EXPECT_GE(released, held);
    EXPECT_LT(released - held, 100000u);
    const auto realBefore = Real::now();
    while (GetTickCount64() - released < 1000 && Real::now() - realBefore < std::chrono::seconds(10))
        std::this_thread::yield();
    EXPECT_GE(GetTickCount64() - released, 1000u) << "the clock runs again";
}

// A wait does not run out while the clock is held, and ends once it runs again; a hold removed while holding
// lets it run.
TEST_F(ClockTest, WaitsDoNotRunOutWhileTheClockIsHeld) {
    auto hold = std::make_unique<ManualHold>();
    hold->holding = true;
    auto sleeper = std::async(std::launch::async, [] { Sleep(1000); }); // 10 ms of real time at scale 100
    EXPECT_EQ(sleeper.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    hold->holding = false;
    EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    hold->holding = true;
    sleeper = std::async(std::launch::async, [] { Sleep(1000); });
    EXPECT_EQ(sleeper.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    hold.reset();
    EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
