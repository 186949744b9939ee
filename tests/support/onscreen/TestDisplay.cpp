#include "tests/support/onscreen/TestDisplay.h"

#include "tests/support/ServerProcess.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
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

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
bool managerAnnounced(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = property && xcb_get_property_value_length(property) == 4;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

struct Display {
    Display() {
        if (!ServerProcess::Installed("Xvfb")) {
            problem = "Xvfb is not installed";
            return;
        }
        server = std::make_unique<TestXServer>();
        name = server->Display();
        if (name.empty()) {
            problem = "Xvfb did not start";
            return;
        }
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const char* wanted = std::getenv("VELOQ_TEST_WM");
        if (!wanted || !*wanted)
            return;
        if (!ServerProcess::Installed(wanted)) {
            problem = std::string("the window manager ") + wanted + " is not installed";
            name.clear();
            return;
        }
        manager = std::make_unique<Started>(wanted);
        const auto until = std::chrono::steady_clock::now() + kWindowManagerStart;
        while (!(managed = managerAnnounced(name)) && manager->Running() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!managed) {
            problem = std::string("the window manager ") + wanted + " did not start";
            name.clear();
        }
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
