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

constexpr auto kWindowManagerStart = std::chrono::seconds(10); // ends as soon as the manager is at work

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

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kFramingTry = std::chrono::milliseconds(500); // a probe not framed by then is mapped again

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window and then lists what it
// does in _NET_SUPPORTED. A program reads that list once when it connects, so the program starts only after
// both: started in between, it would take the manager for one that offers nothing (full screen among it).
bool announced(xcb_connection_t* c, xcb_window_t root) {
    bool found = true;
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
    return found;
}

bool framed(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const bool inFrame = tree && tree->parent != root;
    std::free(tree);
    return inFrame;
}

// Whether the window manager is at work before until: announced, and framing a window that asks to be shown.
// The announcement comes early in its start; a window shown before it handles its events can stay
// unmapped for good (openbox under load: the program's windows never showed). So a probe window of the
// test's own is shown, again after each while, until the manager has framed it, and then destroyed.
bool managerWorks(const std::string& display, const Started& manager, Clock::time_point until) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    bool works = false;
    while (!(works = announced(c, root)) && manager.Running() && Clock::now() < until)
        std::this_thread::sleep_for(kPoll);
    if (works) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        works = false;
        for (auto again = Clock::now(); !works && manager.Running() && Clock::now() < until;
             std::this_thread::sleep_for(kPoll)) {
            if (Clock::now() >= again) {
                xcb_map_window(c, probe);
                xcb_flush(c);
                again = Clock::now() + kFramingTry;
            }
            works = framed(c, probe, root);
        }
        xcb_destroy_window(c, probe);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the destroy is done
    }
    xcb_disconnect(c);
    return works;
}

// A display whose window manager did not come to work in time is started again with a new server.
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
        managed = managerWorks(name, *manager, Clock::now() + kWindowManagerStart);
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
