// Test support: a user's hands and eyes on an X server. The pointer and the keys go through the XTEST
// extension, so they reach whatever window the server gives them to (a modal window, a covering window, a
// disabled control stop them as they stop a user); the pixels are the screen's. Each call returns once the
// server has taken the input, and after the pace the test set. Usable from any one thread at a time.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace onscreen {

class XUser {
public:
    explicit XUser(const std::string& display);
    ~XUser();
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    // Runs after each click, drag, key and text, as a user waits to see what an action did before the next
    // (the program's loop has the input then): by default nothing.
    void SetPace(std::function<void()> afterEachAction) { pace_ = std::move(afterEachAction); }

    void MoveTo(QPoint at);
    void Click(QPoint at, int button = 1);
    void DoubleClick(QPoint at);
    // Presses at from, moves to to in steps, releases there.
    void Drag(QPoint from, QPoint to, int steps = 8);
    // One key (an X keysym such as XK_Return, 0xff0d) with the modifier keysyms held around it.
    void Key(unsigned keysym, std::initializer_list<unsigned> modifiers = {});
    // Printable ASCII text, key by key (Shift where the keyboard needs it).
    void Type(std::string_view text);

    // The screen's pixels in r, as 0xFFRRGGBB; a null image when the server did not answer.
    QImage Grab(const QRect& r);
    QRect Screen() const;

private:
    void fake(unsigned char type, unsigned char detail, QPoint at = {-1, -1});
    // The key code that gives keysym, and whether Shift is needed; 0 when the keyboard has none.
    unsigned char keycodeOf(unsigned keysym, bool* shifted) const;
    void sync();

    void paced() {
        if (pace_)
            pace_();
    }

    std::function<void()> pace_;
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    QRect screen_;
    int firstKeycode_ = 0;
    int keysymsPerKeycode_ = 0;
    std::vector<unsigned> keysyms_;
};

} // namespace onscreen
