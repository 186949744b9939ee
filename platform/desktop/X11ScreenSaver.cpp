// The X11 screen-saver extension (1.1): ScreenSaverSuspend holds off the screen saver and the display's
// power saving for as long as the client that asked is connected, so the inhibitor keeps its own
// connection to the X server while it lives.
//
// A connection that breaks (the server ended with the session, or died) ends the hold and nothing else.
// Xlib ends the process on a broken connection twice over: its process-wide handler of the failure, and
// then the connection's own exit handler. The process-wide handler is replaced by one that returns for
// the inhibitors' connections and leaves every other connection to the handler it replaced; an inhibitor's
// connection has an exit handler that only notes the break, and no call is made on it again but its close.
#include "platform/desktop/ScreenSaver.h"

#include <mutex>
#include <set>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {
namespace {

std::mutex g_connectionsMutex;
std::set<Display*> g_connections; // the inhibitors' connections
XIOErrorHandler g_otherConnections = nullptr;

int onBrokenConnection(Display* display) {
    {
        std::lock_guard lock(g_connectionsMutex);
        if (g_connections.count(display))
            return 0;
    }
    return g_otherConnections ? g_otherConnections(display) : 0;
}

void adopt(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_otherConnections = XSetIOErrorHandler(&onBrokenConnection); });
    std::lock_guard lock(g_connectionsMutex);
    g_connections.insert(display);
}

void forget(Display* display) {
    std::lock_guard lock(g_connectionsMutex);
    g_connections.erase(display);
}

class X11Inhibitor final : public ScreenSaverInhibitor {
public:
    explicit X11Inhibitor(std::string display) : name_(std::move(display)) {}
    ~X11Inhibitor() override {
        Release();
        if (display_) {
            forget(display_); // before the close, which frees the pointer another thread may then get
            XCloseDisplay(display_);
        }
    }

    bool Hold() override {
        if (held_)
            return true;
        if (!connect())
            return false;
        XScreenSaverSuspend(display_, True);
        XSync(display_, False);
        held_ = !lost_;
        return held_;
    }

    void Release() override {
        if (!held_)
            return;
        held_ = false;
        if (lost_)
            return;
        XScreenSaverSuspend(display_, False);
        XSync(display_, False);
    }

private:
    static void onLost(Display*, void* self) { static_cast<X11Inhibitor*>(self)->lost_ = true; }

    bool connect() {
        if (display_)
            return !lost_;
        display_ = XOpenDisplay(name_.empty() ? nullptr : name_.c_str());
        if (!display_)
            return false;
        adopt(display_);
        XSetIOErrorExitHandler(display_, &X11Inhibitor::onLost, this);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XScreenSaverQueryExtension(display_, &event, &error) ||
            !XScreenSaverQueryVersion(display_, &major, &minor) || major < 1 || (major == 1 && minor < 1)) {
            forget(display_);
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        return display_ != nullptr;
    }

    std::string name_;
    Display* display_ = nullptr;
    bool held_ = false;
    bool lost_ = false; // the connection broke (set by Xlib on the thread that called it)
};

} // namespace

std::unique_ptr<ScreenSaverInhibitor> MakeX11ScreenSaverInhibitor(const std::string& display) {
    return std::make_unique<X11Inhibitor>(display);
}

} // namespace platform
