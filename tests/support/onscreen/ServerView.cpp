#include "tests/support/onscreen/ServerView.h"

#include "tests/support/onscreen/TestDisplay.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace onscreen {
namespace {

struct Connection {
    Connection() {
        if (TestDisplay().empty())
            return;
        c = xcb_connect(TestDisplay().c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

const Connection& connection() {
    static const Connection kept;
    return kept;
}

} // namespace

std::optional<QPoint> ViewableAt(unsigned window) {
    const Connection& server = connection();
    if (!server.c || !window)
        return std::nullopt;
    // Both questions in one round trip. Viewable: the window and every ancestor up to the root are mapped,
    // the window manager's frame among them.
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(server.c, window);
    const xcb_translate_coordinates_cookie_t placeAsked =
        xcb_translate_coordinates(server.c, window, server.root, 0, 0);
    // A window gone meanwhile answers with errors, taken here so that they do not pile up as events.
    xcb_generic_error_t* attributesError = nullptr;
    xcb_generic_error_t* placeError = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(server.c, attributesAsked, &attributesError);
    xcb_translate_coordinates_reply_t* place =
        xcb_translate_coordinates_reply(server.c, placeAsked, &placeError);
    std::free(attributesError);
    std::free(placeError);
    std::optional<QPoint> at;
    if (attributes && place && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        at = QPoint(place->dst_x, place->dst_y);
    std::free(attributes);
    std::free(place);
    return at;
}

} // namespace onscreen
