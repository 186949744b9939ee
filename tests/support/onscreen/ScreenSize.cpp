/*
 * Resizes the test X display through RandR. It finds or creates a mode of the requested size and
 * shows it on the first CRTC through the first output. It resizes the screen in the order that
 * keeps that CRTC inside the screen. It then reads back both the CRTC and the root window to
 * confirm the size. A connection kept for the whole process keeps the created modes alive between
 * calls.
 */
#include "tests/support/onscreen/TestDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>

namespace onscreen {
namespace {

// Gives the physical size sent with the screen size: 1000 pixels become 254 mm.
constexpr double kMillimetresPerPixel = 25.4 / 100; // the server's 100 dots per inch

// A connection of the test's own, kept for the process: the modes it makes live with it.
::Display* connection() {
    // Opened once, on the first call, and never closed. It stays null when no test display is set.
    static ::Display* d = TestDisplay().empty() ? nullptr : XOpenDisplay(TestDisplay().c_str());
    return d;
}

// Any existing mode of the same width and height is reused, whatever its refresh rate. A new mode
// adds 160 and 30 blanking, so 1024x768 gets hTotal 1184, vTotal 798 and a dot clock of
// 1184*798*60 = 56,689,920.
RRMode modeOfSize(::Display* d, Window root, XRRScreenResources* resources, RROutput output, int width,
                  int height) {
    for (int i = 0; i < resources->nmode; ++i)
        if (static_cast<int>(resources->modes[i].width) == width &&
            static_cast<int>(resources->modes[i].height) == height)
            return resources->modes[i].id;
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    info.hTotal = info.width + 160;
    info.vTotal = info.height + 30;
    info.dotClock = static_cast<unsigned long>(info.hTotal) * info.vTotal * 60; // 60 Hz
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    const RRMode mode = XRRCreateMode(d, root, &info);
    XRRAddOutputMode(d, output, mode);
    return mode;
}

} // namespace

bool SetScreenSize(int width, int height) {
    ::Display* d = connection();
    int event = 0, error = 0;
    if (!d || !XRRQueryExtension(d, &event, &error))
        return false;
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    if (!resources || resources->ncrtc < 1 || resources->noutput < 1) {
        XRRFreeScreenResources(resources);
        return false;
    }
    RROutput output = resources->outputs[0];
    const RRMode mode = modeOfSize(d, root, resources, output, width, height);
    // The output's picture always fits the screen: a smaller screen takes its size after the output
    // shows the smaller mode, a larger one before.
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    // Only a size that grows in neither dimension counts as shrinking. A wider but shorter size
    // takes the other branch, so the screen is resized first.
    const bool shrinks = width <= attributes.width && height <= attributes.height;
    const auto showMode = [&] {
        XRRSetCrtcConfig(d, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
    };
    const auto sizeScreen = [&] {
        XRRSetScreenSize(d, root, width, height, static_cast<int>(width * kMillimetresPerPixel),
                         static_cast<int>(height * kMillimetresPerPixel));
    };
    // The grab keeps other clients from seeing the in-between state of the two steps.
    XGrabServer(d);
    if (shrinks) {
        showMode();
        sizeScreen();
    } else {
        sizeScreen();
        showMode();
    }
    XUngrabServer(d);
    XSync(d, False);
    XRRFreeScreenResources(resources);

    // Fresh resources are read back because the calls above report no result. Success needs both
    // the CRTC and the root window to show the requested size.
    XRRScreenResources* now = XRRGetScreenResources(d, root);
    XRRCrtcInfo* crtc = now && now->ncrtc > 0 ? XRRGetCrtcInfo(d, now, now->crtcs[0]) : nullptr;
    const bool taken =
        crtc && static_cast<int>(crtc->width) == width && static_cast<int>(crtc->height) == height;
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(now);
    XGetWindowAttributes(d, root, &attributes);
    return taken && attributes.width == width && attributes.height == height;
}

} // namespace onscreen
