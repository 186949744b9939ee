/*
 * Keeps a top-level window off the task bar on X11: a filter object owned by the window catches
 * each Show event and, before mapping, adds _NET_WM_STATE_SKIP_TASKBAR to the window's
 * _NET_WM_STATE through xcb. The states already there are read and written back with it. Without
 * an X connection or an atom, nothing changes.
 */
#include "platform/mfc/detail/TaskBar.h"

#include <QEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::mfc {
namespace {

// Only_if_exists is 0, so the name is interned even when new; no reply gives XCB_ATOM_NONE.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Adds the state to the window's _NET_WM_STATE before it is mapped, keeping the states the toolkit put
// there (it keeps those it finds when it adds its own).
void markSkipTaskBar(const QWidget& window) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = atomNamed(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t> states;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so 12 bytes give three atoms.
        states.assign(atoms, atoms + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        std::free(reply);
    }
    // When the state is already set, nothing is written, so later Show events change nothing.
    for (xcb_atom_t a : states)
        if (a == skip)
            return;
    states.push_back(skip);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

// The toolkit sends Show before it maps the window.
class OffTaskBar : public QObject {
public:
    explicit OffTaskBar(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            markSkipTaskBar(*static_cast<QWidget*>(watched));
        // False lets the Show event reach the window as usual.
        return false;
    }
};

} // namespace

void LeaveOffTaskBar(QWidget& window) {
    // The window is the filter's parent and deletes it with itself; each call adds one more
    // filter.
    new OffTaskBar(window);
}

} // namespace platform::mfc
