// The display goes away during live view (the X server ends with the desktop session): the program logs
// out of the box, has the router remove the mappings its relay login made, and ends within 5 seconds.
//
// The program runs in a process of its own, forked before this process starts any thread, on an X server
// of its own with a user who logs in through the relay server; this process keeps the test box, the relay
// servers and the router, which outlive the program and say what it did at its end.
#include "UserFixture.h"

#include "platform/net/NetEnvironmentVariables.h"
#include "tests/boxlink/RelayRig.h"
#include "tests/support/fakes/FakeGateway.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEndBound = std::chrono::seconds(5);
constexpr auto kEndWait = std::chrono::seconds(20);   // beyond it the program is taken for hung
constexpr auto kGiveUpWait = std::chrono::seconds(5); // for a program the test no longer needs

// What the forked program needs of the network environment: the loopback one with these fields.
std::string describe(const platform::NetEnvironment& env) {
    std::ostringstream out;
    for (const platform::NetPortVariable& variable : platform::NetPortVariables())
        out << variable.name << ' ' << env.*variable.port << '\n';
    out << "base " << env.rendezvousPortBase << '\n'
        << "broadcast " << env.directedBroadcast << '\n'
        << "multicast " << env.ssdpMulticast << '\n'
        << "gateway " << env.gateway << '\n'
        << "local " << env.localAddress << '\n';
    return out.str();
}

platform::NetEnvironment environmentFrom(const std::string& text) {
    platform::NetEnvironment env = platform::LoopbackNetEnvironment();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        for (const platform::NetPortVariable& variable : platform::NetPortVariables())
            if (key == variable.name)
                platform::ParsePortText(value, env.*variable.port);
        if (key == "base")
            env.rendezvousPortBase = std::stoi(value);
        else if (key == "broadcast")
            env.directedBroadcast = value;
        else if (key == "multicast")
            env.ssdpMulticast = value;
        else if (key == "gateway")
            env.gateway = value;
        else if (key == "local")
            env.localAddress = value;
    }
    return env;
}

// The user's eyes of the fixture, for the program's process.
struct Eyes : VeloqUserTest {
    using VeloqUserTest::ShowsColourBars;
};

// Veloq in a process of its own: forked at construction (this process must have no other thread then),
// it waits for its network environment, then runs in the folder on an X server of its own (with the window
// manager the variables name) while the script acts as its user and reports lines to the test. After the
// script the user waits for the test's end, which ends the program if nothing else did.
class ProgramProcess {
public:
    using Script = std::function<void(onscreen::XUser& user, const std::function<void(std::string)>& report)>;

    ProgramProcess(VeloqFolder& folder, Script script) {
        int go[2], report[2];
        if (pipe(go) != 0 || pipe(report) != 0)
            return;
        std::fflush(nullptr); // nothing buffered is written twice
        const pid_t test = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(go[1]);
            close(report[0]);
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test)
                _exit(127); // the program never outlives the test
            runProgram(folder, script, go[0], report[1]);
        }
        close(go[0]);
        close(report[1]);
        go_ = go[1];
        report_ = report[0];
    }
    ~ProgramProcess() {
        if (go_ >= 0)
            close(go_); // a program still running: its user's wait ends, and with it the program
        if (pid_ > 0 && !WaitForEnd(kGiveUpWait)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0)
            close(report_);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Start(const platform::NetEnvironment& env) {
        const std::string text = describe(env) + "go\n";
        [[maybe_unused]] const ssize_t n = write(go_, text.data(), text.size());
    }
    // The next line the script reported; empty when the program ended or nothing came in time.
    std::string NextReport(std::chrono::milliseconds within) {
        const Clock::time_point until = Clock::now() + within;
        std::string line;
        char c = 0;
        for (pollfd fd{report_, POLLIN, 0}; Clock::now() < until;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (poll(&fd, 1, static_cast<int>(left.count())) != 1 || read(report_, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }
    // Whether the program's process ended within the time.
    bool WaitForEnd(std::chrono::milliseconds within) {
        const Clock::time_point until = Clock::now() + within;
        while (pid_ > 0) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    [[noreturn]] static void runProgram(VeloqFolder& folder, const Script& script, int go, int report) {
        std::string text;
        char c = 0;
        while (text.size() < 3 || text.compare(text.size() - 3, 3, "go\n") != 0) {
            if (read(go, &c, 1) != 1)
                _exit(0); // the test ended first
            text += c;
        }
        platform::SetNetEnvironment(environmentFrom(text));
        const auto say = [report](std::string line) {
            line += '\n';
            [[maybe_unused]] const ssize_t n = write(report, line.data(), line.size());
        };
        if (onscreen::TestDisplay().empty()) {
            say("no display: " + onscreen::Problem());
            _exit(2);
        }
        onscreen::XUser user(onscreen::TestDisplay());
        user.SetPace(onscreen::Settle);
        const int code = onscreen::RunWithUser(
            [&] { return folder.Run(); },
            [&] {
                if (onscreen::WindowManagerRuns())
                    onscreen::Eventually(
                        [] {
                            return onscreen::OnUi([] { return QApplication::activeWindow() != nullptr; })
                                .value_or(false);
                        },
                        std::chrono::seconds(20));
                script(user, say);
                [[maybe_unused]] const ssize_t n = read(go, &c, 1); // until the test ends
            });
        _exit(code);
    }

    pid_t pid_ = -1;
    int go_ = -1;
    int report_ = -1;
};

// A process that parent started, by its name (the program's X server); -1 when there is none.
pid_t childNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = -1;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
            return std::stoi(line.substr(0, open));
    }
    return -1;
}

int threadsOfThisProcess() {
    return countEntries("/proc/self/task");
}

CWnd* loginPane() {
    return VeloqApp() ? VeloqApp()->m_pLoginDlg : nullptr;
}

QRect videoArea() {
    return onscreen::OnUi([] {
               auto* main = VeloqApp() ? static_cast<KQ_UI_VeloqDlg*>(VeloqApp()->m_pMainDlg) : nullptr;
               return main ? onscreen::ScreenRect(main->VideoBox()) : QRect();
           })
        .value_or(QRect());
}

// The login by the box's ID through the relay server, then live view; "live" is reported.
void logInByIdAndWatch(onscreen::XUser& user, const std::function<void(std::string)>& report) {
    constexpr auto kShowTime = std::chrono::seconds(20);
    for (const auto& [id, text] : {std::pair{IDC_LOGIN_ID, "ABC234XYZ9"}, std::pair{IDC_LOGIN_USER, "guest"},
                                   std::pair{IDC_LOGIN_PASSWORD, "any"}}) {
        ASSERT_TRUE(onscreen::ClickOn(user, loginPane, id, kShowTime));
        user.Type(text);
    }
    ASSERT_TRUE(onscreen::ClickOn(user, loginPane, IDC_LOGIN_BUTTON, kShowTime));
    ASSERT_TRUE(
        onscreen::Eventually([&] { return Eyes::ShowsColourBars(user.Grab(videoArea())); }, kShowTime))
        << "live view through the relay's connections";
    report("live");
}

TEST(VeloqDisplayGone, TheProgramLogsOutRemovesItsMappingsAndEndsInTime) {
    if (!ServerProcess::Installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(threadsOfThisProcess(), 1) << "the program's process is forked: run this case in a process "
                                            "of its own (as ctest does)";
    VeloqFolder folder;
    ProgramProcess program(folder, logInByIdAndWatch);
    ASSERT_TRUE(program.Started());

    // No box on the LAN: the relay path. The server's accepted reply sends the PC to the box's two ports,
    // which the router forwards.
    testbox::TestBox box;
    testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(VELOQ_FIXTURES_DIR "/stream"));
    box.SetLanAnswer(testbox::LanAnswer::Silent);
    std::ofstream(folder / "configure.ini", std::ios::app)
        << "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n";
    relayscript::Reply accepted = relayscript::state(1);
    accepted.accept = 1;
    accepted.address = "127.0.0.1";
    accepted.portA = box.DirectControlPort();
    accepted.portB = box.DirectStreamPort();
    fakes::FakeRelayServers servers(fakes::FakeRelayServer::Script{{relayscript::goOn(), accepted}},
                                    fakes::FakeRelayServer::Script{});
    fakes::FakeGateway gateway;
    platform::NetEnvironment env = gateway.Environment();
    const platform::NetEnvironment boxEnv = box.Environment();
    env.lanSearchPort = boxEnv.lanSearchPort;
    env.lanSearchLocalPort = boxEnv.lanSearchLocalPort;
    env.relayServerPort = servers.Port();
    env.rendezvousPortBase = freePortBase();
    env.rendezvousListenPort = static_cast<std::uint16_t>(env.rendezvousPortBase + 50);
    program.Start(env);

    const std::string report = program.NextReport(std::chrono::seconds(60));
    ASSERT_EQ(report, "live") << "live view never showed";
    ASSERT_EQ(gateway.Mappings().size(), 2u) << "the router forwards the two rendezvous ports";
    ASSERT_TRUE(box.FramesOf(testbox::kLogout).empty());
    const pid_t server = childNamed(program.Pid(), "Xvfb");
    ASSERT_GT(server, 0) << "the program's X server";

    kill(server, SIGTERM);
    const Clock::time_point gone = Clock::now();
    const bool ended = program.WaitForEnd(kEndWait);
    const auto took = Clock::now() - gone;
    ASSERT_TRUE(ended) << "the program runs on without its display";
    EXPECT_LT(took, kEndBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                               << " ms";
    EXPECT_TRUE(onscreen::Eventually([&] { return !box.FramesOf(testbox::kLogout).empty(); }))
        << "the box was logged out";
    EXPECT_TRUE(gateway.Mappings().empty()) << "the router removed the mappings";
}

} // namespace
