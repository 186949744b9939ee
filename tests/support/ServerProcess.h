// Test support: a program of the test's own (Xvfb, dbus-daemon, a helper) whose first line of output, or of
// the descriptor it is told to write to, says where it listens or what it did; stopped and reaped at the end.
// Programs started here die with the test process (a parent-death signal), so that a test that crashes
// leaves no server behind holding ctest's output. The signal follows the thread that started the program:
// start programs from a thread that lives as long as they should (the test's main thread).
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts argv (its program looked up on PATH unless it names a path), with its standard output on
// stdoutFd unless that is -1; answers its process id, -1 when it could not be started.
inline pid_t SpawnTiedToThisProcess(std::vector<std::string> argv, int stdoutFd = -1) {
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        program.clear();
        for (std::size_t at = 0; at <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', at), dirs.size());
            const std::string candidate = dirs.substr(at, end - at) + "/" + argv[0];
            if (access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
            at = end + 1;
        }
        if (program.empty())
            return -1;
    }
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) { // only async-signal-safe calls from here on
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        if (stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0)
            _exit(127);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    return pid;
}

class ServerProcess {
public:
    static constexpr int kStartMs = 20000; // generous: the wait ends as soon as the program is ready

    // `fdArgument`: the argument position that takes the number of the descriptor to write to; -1 for its
    // standard output. The constructor waits for the first line unless told not to (Line() waits then).
    enum class Wait { ForLine, Later };
    ServerProcess(std::vector<std::string> argv, int fdArgument, Wait wait = Wait::ForLine) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        if (fdArgument >= 0)
            argv[static_cast<size_t>(fdArgument)] = std::to_string(fds[1]);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        pid_ = SpawnTiedToThisProcess(std::move(argv), fdArgument < 0 ? fds[1] : -1);
        close(fds[1]);
        out_ = fds[0];
        if (wait == Wait::ForLine)
            readLine();
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& Line() const {
        readLine();
        return line_;
    }

    static bool Installed(const char* program) {
        return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    // Reads to the newline; the program may end when the pipe closes before it.
    void readLine() const {
        if (read_)
            return;
        read_ = true;
        pollfd fd{out_, POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&fd, 1, kStartMs) == 1 && read(out_, &c, 1) == 1 && c != '\n')
            line_ += c;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    mutable bool read_ = false;
    mutable std::string line_;
};

// An X server of the test's own: its display name, empty when it did not start.
class TestXServer {
public:
    TestXServer()
        : server_({"Xvfb", "-displayfd", "", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"},
                  2) {}
    std::string Display() const { return server_.Line().empty() ? std::string() : ":" + server_.Line(); }

private:
    ServerProcess server_;
};
