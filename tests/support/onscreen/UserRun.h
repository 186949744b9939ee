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
class QWidget;

namespace onscreen {

// Runs fn on the UI thread within timeoutMs; false when the UI thread did not take it in time (the program
// is frozen), or at once when the program's main loop has ended. Once fn started, the call waits for its
// end.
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

// Where part (in the widget's coordinates) of a toolkit widget is on the screen (UI thread), as the X
// server shows it: empty until its window is mapped there (framed, where a window manager runs) at the
// place the program gave it. Every place a user clicks at is read through it: the toolkit calls a window
// shown as soon as the program asks, and a click before the server shows it reaches what lies beneath.
QRect OnScreen(QWidget* widget, const QRect& part);
// Where a window is on the screen (UI thread): its face's rectangle in root coordinates; empty when it has
// no face or is not shown.
QRect ScreenRect(CWnd& window);
// A control of a dialog by its id (UI thread); empty when there is none.
QRect ScreenRect(CWnd& dialog, int id);
// The visible top-level window of the program whose title is title (UI thread); null when none is shown.
CWnd* ShownWindow(const std::wstring& title);
// Whether the window system has given the window the keyboard (UI thread): a window a user types into.
bool IsActive(CWnd& window);
// The text a window shows (UI thread): a label's, an edit field's or a button's; for a control of several
// fields (an address) the texts of its fields and separators from left to right.
std::wstring ShownText(CWnd& window);

// The message box the program shows: its text and where its buttons are on the screen.
struct ShownMessageBox {
    std::wstring title;
    std::wstring text;
    QRect button; // the default button (the only one of an OK box); empty until the box is on the screen
    bool takesKeys = false; // on the screen with the keyboard: a key typed now answers it
};
// The message box shown now (UI thread); nothing when none is.
std::optional<ShownMessageBox> ShownMessage();
// The text of the message box shown now under title (UI thread); nothing when none is.
std::optional<std::wstring> ShownMessage(const std::wstring& title);
// Waits for a message box of the program and clicks its button, as a user answers it (any thread but the
// UI thread); its text, or nothing when none came in time.
std::optional<std::wstring> AnswerMessage(XUser& user,
                                          std::chrono::milliseconds within = std::chrono::seconds(20));
// Where tab index of a tab control, and row of a list view, are on the screen (UI thread); empty when
// there is no such tab or row or it is not shown.
QRect TabRect(CWnd& tabControl, int index);
QRect ListRowRect(CWnd& listView, int row);

// What a user sees of the toolkit's own windows (UI thread). The place on the screen of the item with text
// in a popup menu shown now (a menu or its open submenu); empty when no shown menu has such an item.
QRect ShownMenuItem(const std::wstring& text);
// Whether a file dialog is shown now with the keyboard in its name field.
bool FileDialogTakesTyping();

// A user's pause after an action: the X server's events have reached the program's loop and the loop has
// run once after them (bounded: a frozen program is not waited for). The pace an XUser of a test takes.
void Settle();

// Where control id of the window that window() finds (on the UI thread) is on the screen, asked from the
// user's thread; empty while it is not shown.
QRect Place(const std::function<CWnd*()>& window, int id);
// Where place() (asked from the user's thread) stays, as a user's eyes wait for a window that just opened:
// the same three times in a row, 100 ms apart (the program may dock a window again after it was shown);
// empty when it did not within the time.
QRect PlaceOnceStill(const std::function<QRect()>& place,
                     std::chrono::milliseconds within = std::chrono::seconds(20));
// Waits until that control is shown where it stays, then the user clicks its centre; false when it did
// not show in time.
bool ClickOn(XUser& user, const std::function<CWnd*()>& window, int id,
             std::chrono::milliseconds within = std::chrono::seconds(20));

// Clicks at, where a text field is, until the window there has the keyboard (at most three clicks, as a
// user clicks again when no caret shows): under load a window manager can take the keyboard from the
// program's windows while the first click is handed on. False when the window never got it.
bool ClickToType(XUser& user, QPoint at);

// Polls done every few milliseconds on the calling thread until it holds or the time is up.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds within = std::chrono::seconds(10));

} // namespace onscreen
