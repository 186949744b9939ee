/*
 * Drives an X display as a user would. The constructor keeps the connection only when the XTEST
 * extension is present, along with the root window, the screen size and the keyboard mapping.
 * Otherwise connection_ stays null, so every action and Grab does nothing. Every event goes
 * through fake, which sends one XTEST event and waits for a round trip. Click, Drag and Key then
 * call the pace.
 */
#include "tests/support/onscreen/XUser.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace onscreen {
namespace {

constexpr unsigned kShift = 0xffe1; // XK_Shift_L
// Between the halves of a click or a key: toolkits tell a click from a press by the events, not the time,
// but a pause lets the program's loop see the press before the release.
constexpr auto kHold = std::chrono::milliseconds(15);

} // namespace

XUser::XUser(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (!test || !test->present) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    root_ = screen->root;
    screen_ = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    firstKeycode_ = setup->min_keycode;
    // X key codes lie within 8..255, so the count is at most 248 and fits the uint8_t the request
    // takes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    if (xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr)) {
        keysymsPerKeycode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        // keysyms_ holds keysymsPerKeycode_ entries per key code, row after row from firstKeycode_
        // on, and keycodeOf indexes it that way.
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
    }
}

XUser::~XUser() {
    if (connection_)
        xcb_disconnect(connection_);
}

void XUser::sync() {
    // A round trip: the server has handled every request sent before it.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XUser::fake(unsigned char type, unsigned char detail, QPoint at) {
    if (!connection_)
        return;
    const bool move = type == XCB_MOTION_NOTIFY;
    // For a motion, detail 0 with the root window puts the pointer absolutely at `at` in root
    // coordinates. Presses and releases ignore the position and use detail as the button or key
    // code.
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, move ? root_ : XCB_NONE,
                        static_cast<int16_t>(move ? at.x() : 0), static_cast<int16_t>(move ? at.y() : 0), 0);
    // The round trip makes each event reach the server before the call returns, so the next event
    // and the pace see it.
    sync();
}

void XUser::MoveTo(QPoint at) {
    fake(XCB_MOTION_NOTIFY, 0, at);
}

void XUser::Click(QPoint at, int button) {
    MoveTo(at);
    std::this_thread::sleep_for(kHold);
    fake(XCB_BUTTON_PRESS, static_cast<unsigned char>(button));
    std::this_thread::sleep_for(kHold);
    fake(XCB_BUTTON_RELEASE, static_cast<unsigned char>(button));
    paced();
}

void XUser::DoubleClick(QPoint at) {
    Click(at);
    Click(at);
}

void XUser::Drag(QPoint from, QPoint to, int steps) {
    MoveTo(from);
    std::this_thread::sleep_for(kHold);
    fake(XCB_BUTTON_PRESS, 1);
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(kHold);
        // Each step goes a fraction of the way. From (0,0) to (100,0) in 8 steps, step 3 is at
        // 300/8 = 37.5, which QPoint's division rounds to 38, and step 8 lands exactly on `to`.
        MoveTo(from + (to - from) * i / steps);
    }
    std::this_thread::sleep_for(kHold);
    fake(XCB_BUTTON_RELEASE, 1);
    paced();
}

unsigned char XUser::keycodeOf(unsigned keysym, bool* shifted) const {
    if (keysymsPerKeycode_ <= 0)
        return 0;
    // Column 0 is a key's plain keysym and column 1 its shifted one. All of column 0 is searched
    // first, so a keysym some key gives unshifted never asks for Shift. For example, 'A' is found
    // in column 1 of the 'a' key, which sets shifted.
    for (int column = 0; column < 2 && column < keysymsPerKeycode_; ++column)
        for (std::size_t i = 0; i * keysymsPerKeycode_ < keysyms_.size(); ++i)
            if (keysyms_[i * keysymsPerKeycode_ + column] == keysym) {
                *shifted = column == 1;
                return static_cast<unsigned char>(firstKeycode_ + static_cast<int>(i));
            }
    return 0;
}

void XUser::Key(unsigned keysym, std::initializer_list<unsigned> modifiers) {
    bool shifted = false;
    const unsigned char code = keycodeOf(keysym, &shifted);
    if (!code)
        return;
    // Modifiers the keyboard has no key for are dropped, and Shift goes last when the key needs
    // it.
    std::vector<unsigned char> held;
    for (unsigned modifier : modifiers) {
        bool unused = false;
        if (const unsigned char m = keycodeOf(modifier, &unused))
            held.push_back(m);
    }
    if (shifted) {
        bool unused = false;
        held.push_back(keycodeOf(kShift, &unused));
    }
    for (unsigned char m : held)
        fake(XCB_KEY_PRESS, m);
    fake(XCB_KEY_PRESS, code);
    std::this_thread::sleep_for(kHold);
    fake(XCB_KEY_RELEASE, code);
    // Modifiers are released in reverse order, after the key, so the key goes up while all of them
    // are still held.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    paced();
}

void XUser::Type(std::string_view text) {
    for (char c : text)
        Key(static_cast<unsigned char>(c)); // printable ASCII keysyms are their codes
}

QImage XUser::Grab(const QRect& r) {
    // Only the part of r on the screen is requested; a rect wholly off the screen gives a null
    // image with no request.
    const QRect part = r & screen_;
    if (!connection_ || part.isEmpty())
        return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(part.x()),
                      static_cast<int16_t>(part.y()), static_cast<uint16_t>(part.width()),
                      static_cast<uint16_t>(part.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image(part.size(), QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    // The reply is read as one 32-bit word per pixel with rows packed back to back, and the top
    // byte is set so the image is opaque.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xFF000000u | pixels[static_cast<std::size_t>(y * image.width() + x)];
    }
    std::free(reply);
    return image;
}

QRect XUser::Screen() const {
    return screen_;
}

} // namespace onscreen
