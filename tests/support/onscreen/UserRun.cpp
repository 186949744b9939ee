#include "tests/support/onscreen/UserRun.h"

#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/detail/Loop.h"
#include "platform/mfc/detail/WindowPart.h"
#include "platform/win32/Text.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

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

std::atomic<bool> g_programRuns{false};

} // namespace

bool RunOnUi(const std::function<void()>& fn, int timeoutMs) {
    if (!g_programRuns || !qApp)
        return false;
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        bool cancelled = false;
        bool started = false;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        qApp,
        [call, &fn] {
            {
                std::lock_guard lock(call->mutex);
                if (call->cancelled)
                    return; // the caller gave up and fn may be gone
                call->started = true;
            }
            fn();
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    if (!call->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return call->started; })) {
        call->cancelled = true;
        return false;
    }
    call->changed.wait(lock, [&] { return call->done; });
    return true;
}

int RunWithUser(const std::function<int()>& program, const std::function<void()>& user) {
    platform::mfc::EnsureToolkit();
    g_programRuns = true;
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
    g_programRuns = false;
    // Calls the user still makes find no program: they fail at once instead of waiting.
    side.join();
    return result;
}

QRect ScreenRect(CWnd& window) {
    platform::mfc::WindowPart* part = window.part();
    if (!part || !part->face || !part->face->isVisible())
        return {};
    return QRect(part->face->mapToGlobal(QPoint(0, 0)), part->face->size());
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

std::optional<std::wstring> ShownMessage(const std::wstring& title) {
    const QString wanted = QString::fromStdString(platform::ToUtf8(title));
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->windowTitle() == wanted)
            return box->text().toStdWString();
    return std::nullopt;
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
