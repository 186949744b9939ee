#include "platform/mfc/detail/Placement.h"

#include "platform/mfc/detail/ScreenPlace.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace platform::mfc {
namespace {

// The frame the window manager gave the last window framed; none until one was.
QMargins& lastFrame() {
    static QMargins frame;
    return frame;
}

QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// Lives as a child of the window it places, until the window has been painted in its frame.
class Centring : public QObject {
public:
    Centring(QWidget& window, QWidget* owner) : QObject(&window), window_(window), owner_(owner) {
        setObjectName(QStringLiteral("veloq.centring"));
        window.installEventFilter(this);
        place(expectedFrame());
    }
    // Leaves the window alone; deleted later, as it may be running now.
    void stop() {
        setObjectName(QString());
        window_.removeEventFilter(this);
    }
    bool stopped() const { return objectName().isEmpty(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
            place(expectedFrame());
            break;
        case QEvent::Paint:
            // Shown now, in whatever frame it has (none without a window manager); placed once more after
            // the paint.
            window_.removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const QMargins frame = frameOf(window_);
                    if (!frameless())
                        lastFrame() = frame;
                    if (!stopped())
                        place(frame);
                    deleteLater();
                },
                Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool frameless() const { return window_.windowFlags() & Qt::FramelessWindowHint; }
    QMargins expectedFrame() const { return frameless() ? QMargins() : lastFrame(); }

    // The client area's place for a frame of that size centred on the owner, moved into the work area
    // where it would stand out of it.
    void place(const QMargins& frame) {
        const QScreen* screen = owner_ ? owner_->screen() : window_.screen();
        const QRect work = screen ? screen->availableGeometry() : QRect();
        const QRect area = owner_ && owner_->isVisible() ? FrameOnScreen(*owner_->window()) : work;
        if (!area.isValid())
            return;
        const QSize outer = window_.size().grownBy(frame);
        QPoint corner(area.x() + (area.width() - outer.width()) / 2,
                      area.y() + (area.height() - outer.height()) / 2);
        if (work.isValid()) {
            corner.setX(std::max(work.left(), std::min(corner.x(), work.x() + work.width() - outer.width())));
            corner.setY(
                std::max(work.top(), std::min(corner.y(), work.y() + work.height() - outer.height())));
        }
        const QPoint client = corner + QPoint(frame.left(), frame.top());
        if (window_.geometry().topLeft() != client)
            window_.setGeometry(QRect(client, window_.size()));
    }

    QWidget& window_;
    QPointer<QWidget> owner_;
};

} // namespace

void CentreOverOwner(QWidget& window, QWidget* owner) {
    StopCentring(window);
    new Centring(window, owner);
}

void StopCentring(QWidget& window) {
    if (auto* centring = static_cast<Centring*>(
            window.findChild<QObject*>(QStringLiteral("veloq.centring"), Qt::FindDirectChildrenOnly))) {
        centring->stop();
        centring->deleteLater();
    }
}

} // namespace platform::mfc
