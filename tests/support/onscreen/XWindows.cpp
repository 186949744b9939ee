/*
 * Reads a window as a window manager sees it, over a fresh connection to the test display for each
 * ReadXWindow call. The widget or program window gives the X id. The helpers intern property
 * names, read atom-list properties and turn the atoms back into names. topOf climbs to the root's
 * child so that the frame comes out in root coordinates. SettledXWindow repeats ReadXWindow until
 * two readings in a row agree.
 */
#include "tests/support/onscreen/XWindows.h"

#include "platform/mfc/Wnd.h"
#include "platform/mfc/detail/WindowPart.h"
#include "tests/support/onscreen/TestDisplay.h"
#include "tests/support/onscreen/UserRun.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace onscreen {
namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
// Replies from xcb belong to the caller and are freed with std::free when the holder goes away.
template <class T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    // With only_if_exists 0 the server creates the atom if needed; a missing reply gives
    // XCB_ATOM_NONE.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<xcb_atom_t> atomsOf(xcb_connection_t* c, xcb_window_t window, const char* property) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atomNamed(c, property), XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so it is divided by 4 to get the atom count: 12 bytes are 3
    // atoms.
    return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<std::string> namesOf(xcb_connection_t* c, const std::vector<xcb_atom_t>& atoms) {
    std::vector<std::string> names;
    for (xcb_atom_t atom : atoms) {
        const Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
        // An atom whose name gets no reply is left out, so there may be fewer names than atoms.
        if (reply)
            names.emplace_back(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
    }
    return names;
}

// The window's ancestor that is a child of the root: the window manager's frame, or the window itself.
xcb_window_t topOf(xcb_connection_t* c, xcb_window_t window) {
    for (;;) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // A window whose tree cannot be read, or whose parent is the root, counts as the top
        // itself.
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

} // namespace

unsigned long XWindowOf(const QWidget& window) {
    return window.window()->internalWinId();
}

unsigned long XWindowOf(CWnd& window) {
    const platform::mfc::WindowPart* part = window.part();
    // A window without a part or without a face has no X window and gives 0.
    return part && part->face ? XWindowOf(*part->face) : 0;
}

std::optional<XWindow> ReadXWindow(unsigned long window) {
    xcb_connection_t* c = xcb_connect(TestDisplay().c_str(), nullptr);
    // The connection is closed on every return, even when it failed, since xcb_connect hands back
    // a connection object on error too.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closing(c, xcb_disconnect);
    // An id of 0 or a refused connection gives nothing before any request is sent.
    if (!window || xcb_connection_has_error(c))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attributes)
        return std::nullopt;
    XWindow x;
    x.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Only a single 32-bit window value counts as an owner; anything else leaves owner at 0.
    if (owner && owner->format == 32 && xcb_get_property_value_length(owner.get()) == 4)
        x.owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(owner.get()));
    x.types = namesOf(c, atomsOf(c, id, "_NET_WM_WINDOW_TYPE"));
    x.states = namesOf(c, atomsOf(c, id, "_NET_WM_STATE"));
    x.allowedActions = namesOf(c, atomsOf(c, id, "_NET_WM_ALLOWED_ACTIONS"));
    const xcb_window_t top = topOf(c, id);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    // The top window's position is relative to its parent, the root, and the border is added on
    // both sides. For example, 800x600 with border 1 gives 802x602.
    if (geometry)
        x.frame = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                        geometry->height + 2 * geometry->border_width);
    const Reply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    // The window's own x and y are relative to its parent frame, so its origin is translated into
    // the root's coordinates instead.
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, own ? own->root : xcb_window_t{XCB_WINDOW_NONE}, 0, 0), nullptr));
    if (own && origin)
        x.client = QRect(origin->dst_x, origin->dst_y, own->width, own->height);
    return x;
}

std::optional<XWindow> SettledXWindow(const std::function<QWidget*()>& shown,
                                      std::chrono::milliseconds within) {
    std::optional<XWindow> seen, before;
    const bool settled = Eventually(
        [&] {
            before = seen;
            const unsigned long id = OnUi([&] {
                                         QWidget* w = shown();
                                         return w ? XWindowOf(*w) : 0ul;
                                     }).value_or(0);
            seen = ReadXWindow(id);
            // Settled means mapped and at the same frame as the poll before, at least 100 ms
            // earlier. The first reading can never settle, because before is still empty then.
            if (seen && seen->viewable && before && before->frame == seen->frame)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        within);
    // When Eventually gives up, the last reading is dropped and nothing is returned.
    return settled ? seen : std::nullopt;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace onscreen
