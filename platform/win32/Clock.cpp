/*
 * Keeps one process-wide scaled clock: a mutex-guarded state maps steady_clock time onto scaled
 * time, one linear piece at a time. Now re-checks the registered holds at each reading and starts
 * a new piece when the held state flips; SetTimeScale starts one before changing the scale. Waits
 * turn the remaining scaled time into real slices of at most a second, then read the clock again.
 * The Win32 tick, sleep and timer-resolution calls are built on these.
 */
#include "platform/win32/Clock.h"
#include "platform/win32/ClockHooks.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The scaled clock is piecewise linear in real time: a change of scale, and a hold's start and end, begin a
// new piece at the current point, so the clock never jumps or runs backwards. While held, the piece is flat.
struct ClockState {
    // Guards every field; ClockHold::Holding runs with it held.
    std::mutex mutex;
    std::chrono::steady_clock::time_point realOrigin = std::chrono::steady_clock::now();
    Duration scaledOrigin{0};
    double scale = 1.0;
    // Borrowed pointers: a hold must be removed before it is destroyed.
    std::vector<const ClockHold*> holds;
    // Whether the current piece is flat, as found at the last reading.
    bool held = false;
};

// Built on first use, so real time is counted from the first clock call.
ClockState& state() {
    static ClockState s;
    return s;
}

Duration scaledAt(const ClockState& s, std::chrono::steady_clock::time_point real) {
    if (s.held)
        return s.scaledOrigin;
    // Elapsed real time times the scale: 3 s real at scale 4 adds 12 s to scaledOrigin.
    const auto elapsed = std::chrono::duration<double, std::nano>(real - s.realOrigin).count();
    return s.scaledOrigin + Duration(static_cast<Duration::rep>(elapsed * s.scale));
}

void newPiece(ClockState& s, std::chrono::steady_clock::time_point real) {
    s.scaledOrigin = scaledAt(s, real);
    s.realOrigin = real;
}

} // namespace

Duration Now() {
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    const auto real = std::chrono::steady_clock::now();
    // Also runs when held with no holds left, so that removing the last hold lets the clock run
    // again. A hold takes effect at the first reading that sees it.
    if (!s.holds.empty() || s.held) {
        const bool holding =
            std::any_of(s.holds.begin(), s.holds.end(), [](const ClockHold* h) { return h->Holding(); });
        // The new piece starts at the current point: the clock stops at this reading, or runs on
        // from where it stood, skipping the held real time.
        if (holding != s.held) {
            newPiece(s, real);
            s.held = holding;
        }
    }
    return scaledAt(s, real);
}

void SetTimeScale(double scale) {
    // Rejects zero, negatives and NaN, since !(NaN > 0.0) is true.
    if (!(scale > 0.0))
        return;
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    // The piece so far is closed at the old scale before the new one applies.
    newPiece(s, std::chrono::steady_clock::now());
    s.scale = scale;
}

void AddClockHold(const ClockHold& hold) {
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    s.holds.push_back(&hold);
}

void RemoveClockHold(const ClockHold& hold) {
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    std::erase(s.holds, &hold);
}

double TimeScale() {
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    return s.scale;
}

// Divides by the scale: 5 s scaled at scale 2 is 2.5 s real, capped to 1 s; negative spans give 0.
std::chrono::steady_clock::duration ToRealDuration(Duration scaled) {
    const double real = static_cast<double>(scaled.count()) / TimeScale();
    // Wake at least every second so that a change of scale is noticed by long waits.
    const double capped = std::min(real, 1e9);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::nano>(std::max(capped, 0.0)));
}

Duration DeadlineAfter(DWORD milliseconds) {
    if (milliseconds == INFINITE)
        return Duration::max();
    // Deadlines of an INFINITE wait are Duration::max(), which Now never reaches.
    return Now() + std::chrono::milliseconds(milliseconds);
}

} // namespace platform

// Milliseconds of the scaled clock; GetTickCount keeps the low 32 bits.
ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::Now()).count());
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    const platform::Duration deadline = platform::DeadlineAfter(milliseconds);
    // Each sleep lasts at most a second of real time, so the loop re-reads the clock until the
    // deadline is reached.
    for (platform::Duration now = platform::Now(); now < deadline; now = platform::Now())
        std::this_thread::sleep_for(platform::ToRealDuration(deadline - now));
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    // A null or too small struct gives a non-zero result.
    if (!caps || size < sizeof(TIMECAPS))
        return 1;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
UINT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}
