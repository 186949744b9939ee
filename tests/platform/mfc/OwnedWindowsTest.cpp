// Modal and owned windows as a user and a desktop meet them, on an X server of the test's own (with and
// without a window manager): when a dialog or a message box ends, typing goes on in the field of the pane
// that had the keyboard; a dialog and a message box name their owner, are dialogs to the window manager
// that cannot be maximised, and have no button in a task bar; a dialog that shrinks as it starts, a
// message box and the file dialog open centred on their owner; a full-screen window covers the screen in
// the window manager's full-screen state. What the desktop knows is read from the X server.
#include "platform/mfc/App.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/detail/WindowPart.h"
#include "tests/support/onscreen/OnScreenTest.h"
#include "tests/support/onscreen/TestDisplay.h"
#include "tests/support/onscreen/UserRun.h"
#include "tests/support/onscreen/XUser.h"
#include "tests/support/onscreen/XWindows.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr auto kShowTime = std::chrono::seconds(20); // each wait ends as soon as it is seen
constexpr unsigned kReturn = 0xff0d;
constexpr int kField = 10;

DialogTemplate windowTemplate(const wchar_t* caption, short x, short y, short cx, short cy, DWORD style,
                              std::vector<DialogItem> items = {}) {
    DialogTemplate t;
    t.caption = caption;
    t.pixels = true;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.items = std::move(items);
    return t;
}

// A dialog of the program's kind: centred, and smaller once it has started (as the error dialog is).
class ShrinkingDialog : public CDialog {
public:
    explicit ShrinkingDialog(CWnd* owner)
        : CDialog(windowTemplate(L"Modal", 0, 0, 300, 200,
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                 {{L"Button", IDOK, 110, 20, 80, 26, WS_VISIBLE | BS_DEFPUSHBUTTON, L"OK"}}),
                  owner) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        RECT r;
        GetWindowRect(&r);
        SetWindowPos(nullptr, 0, 0, r.right - r.left, 80, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    }
};

// The program's windows: a main window and a pane it owns with a field to type into, as the main window
// and the login pane stand; the modal window under test is the main window's.
struct Desk {
    Desk(short x, short y)
        : main(windowTemplate(L"Main", x, y, 420, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU)),
          pane(paneTemplate()) {
        main.Create();
        main.ShowWindow(SW_SHOW);
        pane.Create(&main);
        pane.ShowWindow(SW_SHOW);
    }
    static DialogTemplate paneTemplate() {
        DialogTemplate t = windowTemplate(L"Pane", 430, 0, 180, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                          {{L"Edit", kField, 10, 20, 160, 24, WS_VISIBLE | WS_TABSTOP, L""}});
        t.exStyle = WS_EX_TOOLWINDOW;
        return t;
    }
    std::wstring typed() const { return pane.GetDlgItem(kField)->GetWindowText(); }
    CDialog main;
    CDialog pane;
};

// A modal window of the program, run from the main window.
struct Modal {
    const char* name;
    std::function<void(CWnd& owner)> run;
    std::function<QWidget*()> shown; // UI thread; null while it is not shown
};

QWidget* shownTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

const Modal kModals[] = {
    {"dialog", [](CWnd& owner) { ShrinkingDialog(&owner).DoModal(); }, [] { return shownTitled("Modal"); }},
    {"message box", [](CWnd& owner) { MessageBox(owner.m_hWnd, L"Answered.", L"Message", MB_OK); },
     [] { return shownTitled("Message"); }},
};

class OwnedWindowsTest : public onscreen::OnScreenTest {
protected:
    // The modal window run from the main window of a desk at x, y while the user's script acts; main is
    // the desk's main window while it stands.
    static void runOverDesk(const Modal& modal, short x, short y,
                            const std::function<void(CWnd*& main)>& script) {
        CWnd* main = nullptr;
        onscreen::RunWithUser(
            [&] {
                platform::mfc::EnsureToolkit();
                Desk desk(x, y);
                main = &desk.main;
                modal.run(desk.main);
                main = nullptr;
                return 0;
            },
            [&] { script(main); });
    }

    static unsigned long xWindowOf(CWnd*& window) {
        return onscreen::OnUi([&] { return window ? onscreen::XWindowOf(*window) : 0ul; }).value_or(0);
    }
};

// The modal window comes while the user types in the pane (as the login's error dialog does); the user
// answers it with Enter, the pointer away from every window, and types on.
TEST_F(OwnedWindowsTest, TypingGoesOnInThePaneFieldWhenAModalWindowEnds) {
    for (const Modal& modal : kModals) {
        SCOPED_TRACE(modal.name);
        CWnd* pane = nullptr;
        std::wstring typed;
        onscreen::RunWithUser(
            [&] {
                platform::mfc::EnsureToolkit();
                Desk desk(100, 100);
                pane = &desk.pane;
                if (platform::mfc::PumpUiUntil([&] { return desk.typed() == L"ab"; }, 30000))
                    modal.run(desk.main);
                platform::mfc::PumpUiUntil([&] { return desk.typed().size() >= 4; }, 5000);
                typed = desk.typed();
                pane = nullptr;
                return 0;
            },
            [&] {
                const QRect field = onscreen::PlaceOnceStill(
                    [&] { return onscreen::Place([&] { return pane; }, kField); }, kShowTime);
                ASSERT_FALSE(field.isEmpty());
                ASSERT_TRUE(onscreen::ClickToType(*user, field.center()));
                user->Type("ab");
                ASSERT_TRUE(onscreen::Eventually(
                    [&] {
                        return onscreen::OnUi([&] {
                                   QWidget* w = modal.shown();
                                   return w && w->isActiveWindow();
                               })
                            .value_or(false);
                    },
                    kShowTime))
                    << "the modal window has the keyboard";
                user->MoveTo(user->Screen().bottomRight() - QPoint(5, 5));
                user->Key(kReturn);
                ASSERT_TRUE(onscreen::Eventually(
                    [&] { return onscreen::OnUi([&] { return modal.shown() == nullptr; }).value_or(false); },
                    kShowTime));
                // As a user waits for the caret to come back (it does not, when the pane never gets the
                // keyboard again).
                onscreen::Eventually(
                    [&] {
                        return onscreen::OnUi([&] { return pane && onscreen::IsActive(*pane); })
                            .value_or(false);
                    },
                    std::chrono::seconds(3));
                user->Type("cd");
            });
        EXPECT_EQ(typed, L"abcd");
    }
}

TEST_F(OwnedWindowsTest, ADialogAndAMessageBoxAreDialogsOfTheirOwnerOffTheTaskBar) {
    for (const Modal& modal : kModals) {
        SCOPED_TRACE(modal.name);
        runOverDesk(modal, 100, 100, [&](CWnd*& main) {
            const std::optional<onscreen::XWindow> dialog = onscreen::SettledXWindow(modal.shown);
            ASSERT_TRUE(dialog.has_value()) << "shown";
            EXPECT_EQ(dialog->owner, xWindowOf(main)) << "names its owner";
            EXPECT_TRUE(onscreen::Contains(dialog->types, "_NET_WM_WINDOW_TYPE_DIALOG"));
            EXPECT_TRUE(onscreen::Contains(dialog->states, "_NET_WM_STATE_SKIP_TASKBAR"));
            if (onscreen::WindowManagerRuns()) {
                EXPECT_FALSE(onscreen::Contains(dialog->allowedActions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
                EXPECT_FALSE(onscreen::Contains(dialog->allowedActions, "_NET_WM_ACTION_RESIZE"));
            }
            user->Key(kReturn);
        });
    }
}

TEST_F(OwnedWindowsTest, DialogsMessageBoxesAndTheFileDialogOpenCentredOnTheirOwner) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const Modal fileDialog{
        "file dialog", [&](CWnd& owner) { GetOpenFilePath(&owner, L"Open", folder.wstring(), L"Files (*)"); },
        [] { return QApplication::activeModalWidget(); }};
    for (const Modal& modal : {kModals[0], kModals[1], fileDialog}) {
        SCOPED_TRACE(modal.name);
        // Room around the desk for the file dialog.
        runOverDesk(modal, 400, 300, [&](CWnd*& main) {
            const std::optional<onscreen::XWindow> dialog = onscreen::SettledXWindow(modal.shown);
            ASSERT_TRUE(dialog.has_value()) << "shown";
            const std::optional<onscreen::XWindow> owner = onscreen::ReadXWindow(xWindowOf(main));
            ASSERT_TRUE(owner.has_value());
            const QPoint off = dialog->frame.center() - owner->frame.center();
            EXPECT_LE(off.manhattanLength(), 2)
                << "off the owner's centre by " << off.x() << "," << off.y() << " (frame "
                << dialog->frame.x() << "," << dialog->frame.y() << " " << dialog->frame.width() << "x"
                << dialog->frame.height() << ")";
            user->Key(0xff1b); // Escape
        });
    }
}

// Tells the program, as a window manager would, that its window stands at 0,0 (a synthetic ConfigureNotify,
// which the toolkit believes). Under a window manager the toolkit can come to believe a place its window
// is not at: it reads the place again as the window is framed, and may hear of no move after.
void tellWindowStandsAtZero(unsigned long window, QSize size) {
    xcb_connection_t* x = xcb_connect(onscreen::TestDisplay().c_str(), nullptr);
    xcb_configure_notify_event_t told{};
    told.response_type = XCB_CONFIGURE_NOTIFY;
    told.event = told.window = static_cast<xcb_window_t>(window);
    told.width = static_cast<uint16_t>(size.width());
    told.height = static_cast<uint16_t>(size.height());
    xcb_send_event(x, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&told));
    xcb_flush(x);
    xcb_disconnect(x);
}

TEST_F(OwnedWindowsTest, AMessageBoxOpensOnAPaneTheToolkitBelievesElsewhere) {
    CWnd* paneShown = nullptr;
    std::atomic<bool> told{false};
    onscreen::RunWithUser(
        [&] {
            platform::mfc::EnsureToolkit();
            Desk desk(100, 100);
            paneShown = &desk.pane;
            if (platform::mfc::PumpUiUntil([&] { return told.load(); }, 30000))
                MessageBox(desk.pane.m_hWnd, L"Answered.", L"Message", MB_OK);
            paneShown = nullptr;
            return 0;
        },
        [&] {
            const auto paneFace = [&]() -> QWidget* {
                return paneShown && paneShown->part() ? paneShown->part()->face.data() : nullptr;
            };
            const std::optional<onscreen::XWindow> pane = onscreen::SettledXWindow(paneFace);
            ASSERT_TRUE(pane.has_value());
            const unsigned long id =
                onscreen::OnUi([&] { return onscreen::XWindowOf(*paneFace()); }).value_or(0);
            const QSize size = onscreen::OnUi([&] { return paneFace()->size(); }).value_or(QSize());
            // Where the toolkit believes the pane's client area.
            const auto believed = [&] {
                return onscreen::OnUi(
                           [&] { return paneFace() ? paneFace()->geometry().topLeft() : QPoint(-1, -1); })
                    .value_or(QPoint(-1, -1));
            };
            // Told again until it is believed: a notify of the place on its way may come after the first.
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    tellWindowStandsAtZero(id, size);
                    return believed().isNull();
                },
                kShowTime))
                << "the toolkit believes the pane at 0,0";
            told = true;
            const std::optional<onscreen::XWindow> box = onscreen::SettledXWindow(kModals[1].shown);
            ASSERT_TRUE(box.has_value()) << "shown";
            const QPoint off = box->frame.center() - pane->frame.center();
            EXPECT_LE(off.manhattanLength(), 2) << "off the pane's centre by " << off.x() << "," << off.y();
            // Found elsewhere, the window manager is asked, and the toolkit learns where the pane stands (a
            // combo box's list drops below its box). Without a window manager no frame makes the toolkit
            // believe a wrong place, and nobody answers.
            if (onscreen::WindowManagerRuns()) {
                EXPECT_TRUE(
                    onscreen::Eventually([&] { return believed() == pane->client.topLeft(); }, kShowTime));
            }
            user->Key(kReturn);
        });
}

TEST_F(OwnedWindowsTest, AFullScreenWindowCoversTheScreenInTheFullScreenState) {
    CWnd* shown = nullptr;
    std::atomic<bool> done{false};
    onscreen::RunWithUser(
        [&] {
            platform::mfc::EnsureToolkit();
            CDialog full(windowTemplate(L"Full", 0, 0, 200, 150, WS_POPUP));
            full.Create();
            RECT screen;
            full.GetMonitorArea(&screen);
            full.SetTopMost(true);
            full.SetWindowPos(nullptr, screen.left, screen.top, screen.right - screen.left,
                              screen.bottom - screen.top, SWP_NOZORDER);
            full.SetFullScreen(true);
            full.ShowWindow(SW_SHOW);
            shown = &full;
            platform::mfc::PumpUiUntil([&] { return done.load(); }, 30000);
            shown = nullptr;
            return 0;
        },
        [&] {
            const std::optional<onscreen::XWindow> full = onscreen::SettledXWindow(
                [&]() -> QWidget* { return shown && shown->part() ? shown->part()->face.data() : nullptr; });
            done = true;
            ASSERT_TRUE(full.has_value());
            EXPECT_EQ(full->frame, user->Screen());
            if (onscreen::WindowManagerRuns()) {
                EXPECT_TRUE(onscreen::Contains(full->states, "_NET_WM_STATE_FULLSCREEN"));
            }
        });
}

} // namespace
