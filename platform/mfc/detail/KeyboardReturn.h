// Inside of this layer only: the keyboard of a modal window's run. The window (a dialog, a message box,
// the file dialog) takes the keyboard while it runs; when it ends, the window and the control that had the
// keyboard before get it back. A window manager would hand it to the modal window's owner, and without one
// it would go to nobody (the keys then follow the pointer).
#pragma once

#include <QPointer>
#include <QWidget>

namespace platform::mfc {

class KeyboardReturn {
public:
    // Remembers the active window and its focus control.
    KeyboardReturn();
    // Gives them the keyboard again while that window is shown.
    ~KeyboardReturn();
    KeyboardReturn(const KeyboardReturn&) = delete;
    KeyboardReturn& operator=(const KeyboardReturn&) = delete;

private:
    QPointer<QWidget> active_;
    QPointer<QWidget> focus_;
};

} // namespace platform::mfc
