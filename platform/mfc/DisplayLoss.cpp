// The loss of the display is the end of the session. The toolkit's X11 plugin finds its connection to the
// X server broken in its loop, says so and ends the process with exit(1) on the UI thread, with whatever the
// program runs still running. Its saying so passes through the toolkit's message handler: there, on the UI
// thread with the connection broken, the main window gets WM_ENDSESSION before the toolkit goes on to exit.
#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/detail/WindowPart.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

namespace platform::mfc {
namespace {

QtMessageHandler g_previous = nullptr;
bool g_sessionEnded = false; // UI thread only

bool displayLost() {
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
        return false;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection());
}

void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_previous)
        g_previous(type, context, text);
    if (!displayLost() || g_sessionEnded)
        return;
    g_sessionEnded = true; // once: what the end says on its way passes through here again
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    if (main && main->m_hWnd)
        ::SendMessage(main->m_hWnd, WM_ENDSESSION, TRUE, 0);
}

} // namespace

void WatchDisplayLoss() {
    static bool watched = false;
    if (watched)
        return;
    watched = true;
    g_previous = qInstallMessageHandler(onToolkitMessage);
}

} // namespace platform::mfc
