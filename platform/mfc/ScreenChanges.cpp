// A change of the screens reaches the windows as the system tells it: WM_SETTINGCHANGE to every top-level
// window when the toolkit sees a screen added or removed, or a screen's geometry change (a new resolution).
#include "platform/mfc/detail/WindowPart.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform::mfc {
namespace {

void announce() {
    PostToTopLevelWindows(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
}

void watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { announce(); });
}

} // namespace

void WatchScreenChanges() {
    // One watch per toolkit application: its property marks the application as watched.
    static constexpr const char* kWatched = "veloqScreensWatched";
    if (!qApp || qApp->property(kWatched).toBool())
        return;
    qApp->setProperty(kWatched, true);
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [](QScreen* screen) {
        watch(screen);
        announce();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, [](QScreen*) { announce(); });
}

} // namespace platform::mfc
