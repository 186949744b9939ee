// The window manager's close request for the main window (its frame's close button, Alt+F4) while a modal
// window of the program runs is refused: the main window stays on the screen with the modal window over
// it, whichever modal window it is (the settings sheet, the error dialog, a message box); once that is
// answered, the same request closes the program. The session's end by signal does not wait: with the
// settings open during live view, the program logs out and ends.
#include "UserFixture.h"

#include "platform/mfc/detail/WindowPart.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using VeloqClosing = VeloqUserTest;

// What the window manager does with a client window: the close request it sends (WM_DELETE_WINDOW, as for
// its close button and Alt+F4), and whether the window is on the screen (mapped and viewable).
class WindowManagerSide {
public:
    explicit WindowManagerSide(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
    }
    ~WindowManagerSide() { xcb_disconnect(c_); }
    WindowManagerSide(const WindowManagerSide&) = delete;
    WindowManagerSide& operator=(const WindowManagerSide&) = delete;

    void RequestClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols_;
        event.data.data32[0] = deleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); // the server has it
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    xcb_connection_t* c_;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
};

bool shown(const std::function<CWnd*()>& window) {
    return onscreen::OnUi([&] { return window() != nullptr; }).value_or(false);
}

TEST_F(VeloqClosing, TheCloseRequestWaitsForTheModalWindowThenEndsTheProgram) {
    box.SetLanAnswer(testbox::LanAnswer::Silent); // a login by ID fails with the error dialog
    WindowManagerSide manager(onscreen::TestDisplay());
    const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
    const auto error = [] { return onscreen::ShownWindow(L"Error Information"); };
    const auto message = [] {
        return onscreen::OnUi([] { return onscreen::ShownMessage(); }).value_or(std::nullopt);
    };
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID)); // the program is on the screen
        const xcb_window_t main = onscreen::OnUi([] {
                                      return static_cast<xcb_window_t>(Main()->part()->face->winId());
                                  }).value_or(0);
        ASSERT_NE(main, 0u);
        // The close is asked for while the modal window runs, then the modal window is answered: the main
        // window is on the screen all the while.
        const auto closeRefused = [&](const char* modal, const std::function<bool()>& modalShown,
                                      const std::function<void()>& answer) {
            manager.RequestClose(main);
            onscreen::Settle();
            EXPECT_TRUE(manager.Viewable(main)) << modal << ": the main window stays";
            EXPECT_TRUE(modalShown()) << modal << ": stays over it";
            answer();
            ASSERT_TRUE(onscreen::Eventually([&] { return !modalShown(); }, kShowTime)) << modal;
            EXPECT_TRUE(manager.Viewable(main)) << modal << ": the main window is left";
            EXPECT_FALSE(programEnded.load()) << modal;
        };

        // A message box: an ID of three letters.
        user->Type("ABC");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        ASSERT_TRUE(onscreen::Eventually([&] { return message().has_value(); }, kShowTime));
        closeRefused(
            "message box", [&] { return message().has_value(); },
            [&] { ASSERT_TRUE(onscreen::AnswerMessage(*user).has_value()); });

        // The error dialog: a whole ID that no box answers.
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Key(0xff57); // End: after the three letters
        user->Type("234WXYZ");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        ASSERT_TRUE(onscreen::Eventually([&] { return shown(error); }, kShowTime));
        closeRefused(
            "error dialog", [&] { return shown(error); }, [&] { ASSERT_TRUE(ClickOn(error, IDOK)); });

        // The settings sheet.
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        ASSERT_TRUE(onscreen::Eventually([&] { return shown(sheet); }, kShowTime));
        closeRefused(
            "settings", [&] { return shown(sheet); }, [&] { ASSERT_TRUE(ClickOn(sheet, IDCANCEL)); });

        manager.RequestClose(main);
        EXPECT_TRUE(onscreen::Eventually([&] { return programEnded.load(); }, kShowTime))
            << "the close request ends the program";
    });
}

// SIGTERM, as the session manager sends it at the session's end.
TEST_F(VeloqClosing, TheSessionsEndSignalEndsTheProgramInOrderWithTheSettingsOpen) {
    const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        ASSERT_TRUE(onscreen::Eventually([&] { return shown(sheet); }, kShowTime));
        kill(getpid(), SIGTERM);
        EXPECT_TRUE(onscreen::Eventually([&] { return programEnded.load(); }, kShowTime));
    });
    EXPECT_TRUE(onscreen::Eventually([&] { return !box.FramesOf(testbox::kLogout).empty(); }))
        << "the box was logged out";
}

} // namespace
