// Holds the program's sped-up clock while a fake that runs at real time owes the program an answer: while a
// socket the fake serves has input its thread has not taken yet (a datagram, a connection to accept, a
// request's bytes, a close), and while the thread works on what it took. A fake that a busy machine keeps
// from running then answers, as far as the program's clock can tell, at once, as on an idle machine; silence
// stays silence, since a fake that answers nothing has taken its input and the clock runs on.
//
// The fake watches a socket from before its thread serves it and forgets it before closing it, and ends the
// hold before it stops its thread. Its thread marks its work with Working, from before it takes input until
// its answer is sent; its own pacing inside that work goes through Pause.
#pragma once

#include "platform/win32/Clock.h"
#include "platform/win32/ClockHooks.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace fakes {

class PeerClockHold final : public platform::ClockHold {
public:
    PeerClockHold() { platform::AddClockHold(*this); }
    ~PeerClockHold() { End(); }
    PeerClockHold(const PeerClockHold&) = delete;
    PeerClockHold& operator=(const PeerClockHold&) = delete;

    void End() {
        if (registered_.exchange(false))
            platform::RemoveClockHold(*this);
    }

    void Watch(int socket) {
        std::lock_guard lock(mutex_);
        sockets_.push_back(socket);
    }
    void Forget(int socket) {
        std::lock_guard lock(mutex_);
        std::erase(sockets_, socket);
    }

    class Working {
    public:
        explicit Working(PeerClockHold& hold) : hold_(hold) { ++hold_.working_; }
        ~Working() {
            if (--hold_.working_ == 0)
                platform::Now(); // a reading lets the clock run on at once, not at the program's next one
        }
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        PeerClockHold& hold_;
    };

    // The fake's own pacing inside its work: the clock runs meanwhile.
    void Pause(std::chrono::milliseconds pause) {
        --working_;
        std::this_thread::sleep_for(pause);
        ++working_;
    }

    bool Holding() const override {
        if (working_ > 0)
            return true;
        std::lock_guard lock(mutex_);
        std::vector<pollfd> fds;
        for (int s : sockets_)
            fds.push_back({s, POLLIN, 0});
        return ::poll(fds.data(), fds.size(), 0) > 0 &&
               std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents & POLLIN; });
    }

private:
    std::atomic<bool> registered_{true};
    std::atomic<int> working_{0};
    mutable std::mutex mutex_;
    std::vector<int> sockets_;
};

} // namespace fakes
