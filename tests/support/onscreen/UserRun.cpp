#include "tests/support/onscreen/UserRun.h"

#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/detail/Loop.h"
#include "platform/mfc/detail/WindowPart.h"
#include "platform/win32/Text.h"
#include "tests/support/onscreen/ServerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace onscreen {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kInputArrives = std::chrono::milliseconds(30);
constexpr int kSettleMs = 2000;
constexpr int kQuitTries = 50; // QuitLoops again while the program has not returned (a loop may start late)
constexpr int kStillReads = 3; // a place read this often in a row, kStillGap apart, stays
constexpr auto kStillGap = std::chrono::milliseconds(100);

// The calls of the user's thread on the UI thread. They are taken while the program runs its main loop:
// once that loop has ended (or the program returned) a call waiting for its turn fails at once, instead
// of waiting out its time for a loop that will not come again.
std::mutex g_callsMutex;
std::condition_variable g_callsChanged;
bool g_uiTakesCalls = false; // guarded by g_callsMutex

void setUiTakesCalls(bool takes) {
    std::lock_guard lock(g_callsMutex);
    g_uiTakesCalls = takes;
    g_callsChanged.notify_all();
}

} // namespace

bool RunOnUi(const std::function<void()>& fn, int timeoutMs) {
    struct Call {
        bool cancelled = false;
        bool started = false;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    std::unique_lock lock(g_callsMutex);
    if (!g_uiTakesCalls || !qApp)
        return false;
    QMetaObject::invokeMethod(
        qApp,
        [call, &fn] {
            {
                std::lock_guard lock(g_callsMutex);
                if (call->cancelled)
                    return; // the caller gave up and fn may be gone
                call->started = true;
            }
            fn();
            std::lock_guard lock(g_callsMutex);
            call->done = true;
            g_callsChanged.notify_all();
        },
        Qt::QueuedConnection);
    g_callsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return call->started || !g_uiTakesCalls; });
    if (!call->started) {
        call->cancelled = true;
        return false;
    }
    g_callsChanged.wait(lock, [&] { return call->done; });
    return true;
}

int RunWithUser(const std::function<int()>& program, const std::function<void()>& user) {
    platform::mfc::EnsureToolkit();
    static bool watched = false;
    if (!watched) {
        // The toolkit's application lives for the process; its main loop ends in every run.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { setUiTakesCalls(false); });
        watched = true;
    }
    setUiTakesCalls(true);
    std::atomic<bool> ended{false};
    std::thread side([&] {
        user();
        for (int i = 0; i < kQuitTries && !ended; ++i) {
            RunOnUi([] { platform::mfc::QuitLoops(0); }, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const int result = program();
    ended = true;
    // Calls the user still makes find no program: they fail at once instead of waiting.
    setUiTakesCalls(false);
    side.join();
    return result;
}

QRect OnScreen(QWidget* widget, const QRect& part) {
    if (!widget || !widget->isVisible() || part.isEmpty())
        return {};
    QWidget* window = widget->window();
    if (!window->testAttribute(Qt::WA_WState_Created))
        return {};
    // Where the server shows the window, not where the toolkit believes it is: the toolkit can keep a
    // position it read while the window manager framed the window (mid-way) and hear of no move after.
    const std::optional<QPoint> corner = ViewableAt(static_cast<unsigned>(window->internalWinId()));
    if (!corner)
        return {};
    const QPoint origin = *corner + widget->mapTo(window, QPoint(0, 0));
    // A widget with an X window of its own (a picture window) is shown once that is mapped too.
    if (widget != window && widget->internalWinId() &&
        ViewableAt(static_cast<unsigned>(widget->internalWinId())) != origin)
        return {};
    return part.translated(origin);
}

QRect ScreenRect(CWnd& window) {
    platform::mfc::WindowPart* part = window.part();
    return part && part->face ? OnScreen(part->face, part->face->rect()) : QRect();
}

QRect ScreenRect(CWnd& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    return control ? ScreenRect(*control) : QRect();
}

CWnd* ShownWindow(const std::wstring& title) {
    const QString wanted = QString::fromStdString(platform::ToUtf8(title));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowTitle() != wanted)
            continue;
        const QVariant hwnd = widget->property("veloq.hwnd");
        if (hwnd.isValid())
            if (CWnd* window = CWnd::FromHandle(reinterpret_cast<HWND>(hwnd.value<quintptr>())))
                return window;
    }
    return nullptr;
}

bool IsActive(CWnd& window) {
    platform::mfc::WindowPart* part = window.part();
    return part && part->face && part->face->isVisible() && part->face->isActiveWindow();
}

std::wstring ShownText(CWnd& window) {
    platform::mfc::WindowPart* part = window.part();
    QWidget* face = part ? part->face.data() : nullptr;
    if (!face)
        return {};
    if (auto* label = qobject_cast<QLabel*>(face))
        return label->text().toStdWString();
    if (auto* edit = qobject_cast<QLineEdit*>(face))
        return edit->displayText().toStdWString();
    if (auto* button = qobject_cast<QAbstractButton*>(face))
        return button->text().toStdWString();
    std::vector<QWidget*> parts;
    for (QWidget* child : face->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && (qobject_cast<QLabel*>(child) || qobject_cast<QLineEdit*>(child)))
            parts.push_back(child);
    std::sort(parts.begin(), parts.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    std::wstring text;
    for (QWidget* child : parts)
        text += qobject_cast<QLabel*>(child) ? qobject_cast<QLabel*>(child)->text().toStdWString()
                                             : qobject_cast<QLineEdit*>(child)->displayText().toStdWString();
    return text;
}

std::optional<ShownMessageBox> ShownMessage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        const QRect place = button ? OnScreen(button, button->rect()) : QRect();
        return ShownMessageBox{box->windowTitle().toStdWString(), box->text().toStdWString(), place,
                               !place.isEmpty() && box->isActiveWindow()};
    }
    return std::nullopt;
}

std::optional<std::wstring> ShownMessage(const std::wstring& title) {
    const std::optional<ShownMessageBox> shown = ShownMessage();
    if (!shown || shown->title != title)
        return std::nullopt;
    return shown->text;
}

std::optional<std::wstring> AnswerMessage(XUser& user, std::chrono::milliseconds within) {
    std::optional<ShownMessageBox> shown;
    const QRect button = PlaceOnceStill(
        [&] {
            shown = OnUi([] { return ShownMessage(); }).value_or(std::nullopt);
            return shown ? shown->button : QRect();
        },
        within);
    if (button.isEmpty())
        return std::nullopt;
    user.Click(button.center());
    return shown->text;
}

QRect TabRect(CWnd& tabControl, int index) {
    auto* tabs = platform::mfc::FaceAs<QTabWidget>(&tabControl);
    if (!tabs || !tabs->isVisible() || index < 0 || index >= tabs->count())
        return {};
    return OnScreen(tabs->tabBar(), tabs->tabBar()->tabRect(index));
}

QRect ListRowRect(CWnd& listView, int row) {
    auto* table = platform::mfc::FaceAs<QTableWidget>(&listView);
    QTableWidgetItem* item = table && table->isVisible() ? table->item(row, 0) : nullptr;
    if (!item)
        return {};
    return OnScreen(table->viewport(), table->visualItemRect(item).intersected(table->viewport()->rect()));
}

QRect ShownMenuItem(const std::wstring& text) {
    const QString wanted = QString::fromStdWString(text);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            for (QAction* action : menu->actions())
                if (action->text() == wanted)
                    return OnScreen(menu, menu->actionGeometry(action));
    return {};
}

bool FileDialogTakesTyping() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() &&
           QApplication::focusWidget() == dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QRect Place(const std::function<CWnd*()>& window, int id) {
    return OnUi([&] {
               CWnd* w = window();
               return w ? ScreenRect(*w, id) : QRect();
           })
        .value_or(QRect());
}

QRect PlaceOnceStill(const std::function<QRect()>& place, std::chrono::milliseconds within) {
    QRect r;
    int sameReads = 0;
    const bool still = Eventually(
        [&] {
            const QRect before = r;
            r = place();
            sameReads = r.isEmpty() ? 0 : r == before ? sameReads + 1 : 1;
            if (sameReads >= kStillReads)
                return true;
            std::this_thread::sleep_for(kStillGap);
            return false;
        },
        within);
    return still ? r : QRect();
}

bool ClickOn(XUser& user, const std::function<CWnd*()>& window, int id, std::chrono::milliseconds within) {
    const QRect r = PlaceOnceStill([&] { return Place(window, id); }, within);
    if (r.isEmpty())
        return false;
    user.Click(r.center());
    return true;
}

bool ClickToType(XUser& user, QPoint at) {
    constexpr int kClicks = 3;
    for (int click = 0; click < kClicks; ++click) {
        user.Click(at);
        if (Eventually(
                [&] {
                    return OnUi([&] {
                               QWidget* active = QApplication::activeWindow();
                               return active && OnScreen(active, active->rect()).contains(at);
                           })
                        .value_or(false);
                },
                std::chrono::seconds(1)))
            return true;
    }
    return false;
}

void Settle() {
    // The toolkit reads the server's events on a thread of its own and queues them for the UI thread: a
    // moment for them to arrive, then two turns of the UI thread's loop.
    std::this_thread::sleep_for(kInputArrives);
    for (int i = 0; i < 2; ++i)
        RunOnUi([] {}, kSettleMs);
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
    for (const auto until = std::chrono::steady_clock::now() + within;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(kPoll))
        if (done())
            return true;
    return done();
}

} // namespace onscreen
