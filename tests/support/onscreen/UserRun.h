// Test support: a program and its user side by side. The program runs on the test's main thread, the UI
// thread, exactly as it runs for a user (its main loop, its modal windows and their loops); the user's script
// runs on a thread of its own and acts only through the X server (XUser), what it sees there, the files the
// program writes and what a test box received. To find a control on the screen it asks the UI thread where
// the control is (OnUi), as a user's eyes find it; what the control then does with a click is the
// program's own business.
#pragma once

#include "tests/support/onscreen/XUser.h"

#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class CWnd;

namespace onscreen {

// Runs fn on the UI thread within timeoutMs; false when the UI thread did not take it in time (the program
// is frozen or has ended). Once fn started, the call waits for its end.
bool RunOnUi(const std::function<void()>& fn, int timeoutMs = 5000);

// The same with fn's result; nothing when the UI thread did not take it in time.
template <class F, class R = std::invoke_result_t<F>> std::optional<R> OnUi(F&& fn, int timeoutMs = 5000) {
    std::optional<R> result;
    if (!RunOnUi([&] { result.emplace(fn()); }, timeoutMs))
        return std::nullopt;
    return result;
}

// Runs program on this thread and user on a thread of its own. When user returns (also by a failed
// assertion) and the program still runs, every loop of the program is ended (as WM_QUIT ends them), so that
// program returns. Answers program's result.
int RunWithUser(const std::function<int()>& program, const std::function<void()>& user);

// Where a window is on the screen (UI thread): its face's rectangle in root coordinates; empty when it has
// no face or is not visible.
QRect ScreenRect(CWnd& window);
// A control of a dialog by its id (UI thread); empty when there is none.
QRect ScreenRect(CWnd& dialog, int id);
// The visible top-level window of the program whose title is title (UI thread); null when none is shown.
CWnd* ShownWindow(const std::wstring& title);

// What a user sees of the toolkit's own windows (UI thread). The place on the screen of the item with text
// in the popup menu shown now; empty when no menu is shown or it has no such item.
QRect ShownMenuItem(const std::wstring& text);
// The text of the message box shown now; nothing when none is shown.
std::optional<std::wstring> ShownMessageText();
// The place of its default button; empty when none is shown.
QRect ShownMessageButton();
// Whether a file dialog is shown now with the keyboard in its name field.
bool FileDialogTakesTyping();

// A user's pause after an action: the X server's events have reached the program's loop and the loop has
// run once after them (bounded: a frozen program is not waited for). The pace an XUser of a test takes.
void Settle();

// Polls done every few milliseconds on the calling thread until it holds or the time is up.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds within = std::chrono::seconds(10));

} // namespace onscreen
