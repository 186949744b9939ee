#include "tests/support/onscreen/TestDisplay.h"

#include "tests/support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <xcb/xcb.h>

namespace onscreen {
namespace {

constexpr auto kWindowManagerStart = std::chrono::seconds(10); // ends as soon as the manager announced itself

// A program started on the display and stopped with the process (or when it dies).
class Started {
public:
    explicit Started(const char* program) : pid_(SpawnTiedToThisProcess({program, "--sm-disable"})) {}
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window and then lists what it
// does in _NET_SUPPORTED. A program reads that list once when it connects, so the program starts only after
// both: started in between, it would take the manager for one that offers nothing (full screen among it).
bool managerAnnounced(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = !xcb_connection_has_error(c);
    const xcb_window_t root = found ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
    for (const auto& [name, type] : {std::pair{std::string_view("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW},
                                     std::pair{std::string_view("_NET_SUPPORTED"), XCB_ATOM_ATOM}}) {
        if (!found)
            break;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        found = atom && atom->atom != XCB_ATOM_NONE;
        if (found) {
            xcb_get_property_reply_t* property =
                xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, type, 0, 1), nullptr);
            found = property && xcb_get_property_value_length(property) == 4;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

// Xvfb servers started at the same moment by parallel tests can race for one display number, and a
// window manager then finds no server to open: such a start is tried again with a new server.
constexpr int kStartAttempts = 3;

struct Display {
    Display() {
        const char* const needed[] = {"Xvfb", std::getenv("VELOQ_TEST_WM")};
        for (const char* program : needed)
            if (program && *program && !ServerProcess::Installed(program)) {
                problem = std::string(program) + " is not installed";
                return;
            }
        for (int attempt = 0; attempt < kStartAttempts; ++attempt)
            if (start())
                return;
    }
    // The server, and the window manager that VELOQ_TEST_WM names; false with problem set when either did
    // not start.
    bool start() {
        manager.reset();
        server = std::make_unique<TestXServer>();
        name = server->Display();
        if (name.empty()) {
            problem = "Xvfb did not start";
            return false;
        }
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const char* wanted = std::getenv("VELOQ_TEST_WM");
        if (!wanted || !*wanted) {
            problem.clear();
            return true;
        }
        manager = std::make_unique<Started>(wanted);
        const auto until = std::chrono::steady_clock::now() + kWindowManagerStart;
        while (!(managed = managerAnnounced(name)) && manager->Running() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!managed) {
            problem = std::string("the window manager ") + wanted + " did not start";
            name.clear();
            return false;
        }
        problem.clear();
        return true;
    }
    std::unique_ptr<TestXServer> server;
    std::unique_ptr<Started> manager;
    std::string name;
    std::string problem;
    bool managed = false;
};

Display& display() {
    static Display d;
    return d;
}

} // namespace

const std::string& TestDisplay() {
    return display().name;
}

const std::string& Problem() {
    return display().problem;
}

bool WindowManagerRuns() {
    return display().managed;
}

} // namespace onscreen
