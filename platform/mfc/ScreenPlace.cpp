/*
 * Finds where a top-level window's frame really lies on an X11 screen: the toolkit's frame
 * geometry is shifted by the gap between the client corner that the X server reports and the one
 * the toolkit holds. Where the server is not asked, the toolkit's frame comes back unchanged.
 */
#include "platform/mfc/detail/ScreenPlace.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace platform::mfc {
namespace {

// The client area's corner of the top-level window on the screen; nothing where the X server is not asked.
std::optional<QPoint> serverCorner(const QWidget& window) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* x = x11 ? x11->connection() : nullptr;
    // The server is asked only for a created window at a device pixel ratio of 1, where its pixels
    // and the toolkit's coordinates agree.
    if (!x || !window.windowHandle() || !window.testAttribute(Qt::WA_WState_Created) ||
        window.devicePixelRatioF() != 1.0)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, id, root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint corner(reply->dst_x, reply->dst_y);
    std::free(reply);
    // A visible window whose corners disagree gets a zero border width on the server; the corner
    // measured before that is still returned.
    if (corner != window.geometry().topLeft() && window.isVisible()) {
        const uint32_t noBorder = 0; // as the toolkit's windows have
        xcb_configure_window(x, id, XCB_CONFIG_WINDOW_BORDER_WIDTH, &noBorder);
        xcb_flush(x);
    }
    return corner;
}

} // namespace

QRect FrameOnScreen(const QWidget& window) {
    const std::optional<QPoint> corner = serverCorner(window);
    const QRect believed = window.frameGeometry();
    // For example, with a believed corner of (100,50) and a server corner of (101,51), the frame
    // moves by (1,1).
    return corner ? believed.translated(*corner - window.geometry().topLeft()) : believed;
}

} // namespace platform::mfc
