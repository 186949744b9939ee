#include "platform/mfc/detail/ModalRun.h"

#include "platform/mfc/detail/WindowPart.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <vector>

namespace platform::mfc {

namespace {

std::vector<HWND>& running() {
    static std::vector<HWND> dialogs; // innermost last
    return dialogs;
}

// The window's own top-level window: the window a dialog's owner is.
CWnd* topLevelOf(CWnd* window) {
    while (window && window->part() && !window->part()->topLevel)
        window = window->GetParent();
    return window && window->part() ? window : nullptr;
}

bool isInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    case QEvent::Close:
        return event.spontaneous(); // the window system's close box, not the program's own close
    default:
        return false;
    }
}

void bringForward(HWND dialog) {
    CWnd* window = CWnd::FromHandle(dialog);
    if (QWidget* face = window && window->part() ? window->part()->face.data() : nullptr) {
        face->raise();
        face->activateWindow();
    }
}

// Input for a widget of a disabled owner is dropped before anyone sees it (the keyboard bridge included:
// this filter comes later, so it runs first). The window system's close request is refused: the toolkit
// closes a window whose close event stays accepted, so the event is ignored. A press or a close request
// brings forward the innermost running dialog, the one to answer first (a task dialog over the settings).
class DisabledOwnerInput : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !isInput(*event))
            return false;
        CWnd* top = OwnerOf(static_cast<QWidget*>(watched)->window());
        const WindowPart* p = top ? top->part() : nullptr;
        if (!p || !p->topLevel || p->disabledBy.empty())
            return false;
        if (event->type() == QEvent::Close)
            event->ignore();
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Close)
            bringForward(running().back());
        return true;
    }
};

void installFilter() {
    static DisabledOwnerInput* filter = nullptr;
    if (!filter && qApp) {
        filter = new DisabledOwnerInput;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace

ModalRun::ModalRun(CWnd& dialog, CWnd* parent) : dialog_(dialog.m_hWnd) {
    running().push_back(dialog_);
    CWnd* owner = topLevelOf(parent);
    if (!owner)
        return;
    installFilter();
    owner_ = owner->m_hWnd;
    owner->part()->disabledBy.push_back(dialog_);
}

ModalRun::~ModalRun() {
    auto& dialogs = running();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog_), dialogs.end());
    CWnd* owner = CWnd::FromHandle(owner_);
    if (!owner || !owner->part())
        return;
    auto& by = owner->part()->disabledBy;
    by.erase(std::remove(by.begin(), by.end(), dialog_), by.end());
}

CWnd* InnermostModalDialog() {
    return running().empty() ? nullptr : CWnd::FromHandle(running().back());
}

} // namespace platform::mfc
