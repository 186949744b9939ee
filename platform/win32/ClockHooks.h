// Test hooks of the clock: tests speed the process-wide clock up, so a 90-second time-out passes in a second,
// and the peers a test runs at real time hold it while they owe the program an answer.
#pragma once

namespace platform {

// Sets the process-wide time scale (> 0; 1 is real time). Takes effect at once for every clock reader;
// waits already in progress pick the new scale up when they next wake.
void SetTimeScale(double scale);

// A peer of the program that runs at real time on a thread of its own (a test's fake server). While any
// registered hold answers true, the scaled clock stands still: a peer that a busy machine keeps from running
// does not make the program's waits for its answer run out, and when it has answered, the clock runs on from
// where it stood. Holding() is asked under the clock's lock at every reading of the clock, from any thread:
// it must be quick, must not read the clock, and must take no lock that is held while the clock is read.
class ClockHold {
public:
    virtual bool Holding() const = 0;

protected:
    ~ClockHold() = default;
};

// A hold counts from AddClockHold until RemoveClockHold returns.
void AddClockHold(const ClockHold& hold);
void RemoveClockHold(const ClockHold& hold);

} // namespace platform
