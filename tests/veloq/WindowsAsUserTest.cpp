// The program's windows where a user expects them: maximised, the side pane docks beside the picture, not
// over it; the side pane shows what fits the source; the skin menu opens from the main window and each of
// its colours looks as its name says; a right-click on the picture opens the popup menu where the pointer
// is; a task dialog opens centred on the settings; full screen covers the whole screen, in the window
// manager's full-screen state, and Escape leaves it; the keyboard is with the program after the login, the
// settings and full screen, wherever the pointer rests; a message box, the error dialog and the settings are
// dialogs of the window they belong to, centred on it and off the task bar.
#include "UserFixture.h"

#include "app/FullScreenDlg.h"
#include "app/Panes.h"
#include "dialogs/PcTaskDialog.h"
#include "dialogs/SchedulePage.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/detail/WindowPart.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Text.h"
#include "tests/support/onscreen/XWindows.h"

#include <QApplication>
#include <QColor>
#include <QMenu>

#include <thread>

namespace {

using VeloqWindows = VeloqUserTest;

constexpr unsigned kF11 = 0xffc8;
constexpr unsigned kEscape = 0xff1b;

CWnd* remotePane() {
    return VeloqApp() ? VeloqApp()->m_pRemotePane : nullptr;
}
CWnd* tvPane() {
    return VeloqApp() ? VeloqApp()->m_pTvPane : nullptr;
}

// Where the shown menu is on the screen; empty while none is shown.
QRect shownMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu->geometry();
    return {};
}

TEST_F(VeloqWindows, MaximisedTheRemotePaneDocksBesideThePictureNotOverIt) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        ASSERT_TRUE(
            onscreen::Eventually([&] { return !Place(remotePane, kFirstRemoteKey).isEmpty(); }, kShowTime));
        const QRect normal = VideoArea();
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_MAXIMIZE));
        ASSERT_TRUE(
            onscreen::Eventually([&] { return VideoArea().width() > normal.width() + 100; }, kShowTime))
            << "maximised";
        const QRect pane =
            onscreen::OnUi([] { return onscreen::ScreenRect(*remotePane()); }).value_or(QRect());
        ASSERT_FALSE(pane.isEmpty()) << "the pane still shows";
        EXPECT_FALSE(pane.intersects(VideoArea())) << "the pane beside the picture";
        EXPECT_TRUE(user->Screen().contains(pane));
        EXPECT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_MAXIMIZE));
        EXPECT_TRUE(onscreen::Eventually([&] { return VideoArea().size() == normal.size(); }, kShowTime))
            << "restored";
    });
}

TEST_F(VeloqWindows, TheSidePaneShowsWhatFitsTheSource) {
    WritePrivateProfileStringW(L"Last Source", L"Source", L"2", L".\\Setup\\property.ini"); // the tuner
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // An empty channel table asks to open the settings: not now (once the box has the keyboard).
        if (onscreen::Eventually(
                [] {
                    return onscreen::OnUi([] { return onscreen::ShownMessage(L"Solvane Player"); })
                        .value_or(std::nullopt)
                        .has_value();
                },
                std::chrono::seconds(3))) {
            ASSERT_TRUE(onscreen::Eventually(
                [] {
                    return onscreen::OnUi([] {
                               const auto shown = onscreen::ShownMessage();
                               return shown && shown->takesKeys;
                           })
                        .value_or(false);
                },
                kShowTime));
            user->Key(kEscape);
        }
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        ASSERT_TRUE(onscreen::Eventually([&] { return !Place(tvPane, kFirstTvKey).isEmpty(); }, kShowTime))
            << "the TV pane for the tuner";
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_SOURCE)); // TV to CV
        EXPECT_TRUE(
            onscreen::Eventually([&] { return !Place(remotePane, kFirstRemoteKey).isEmpty(); }, kShowTime))
            << "the remote pane for CV";
        EXPECT_TRUE(Place(tvPane, kFirstTvKey).isEmpty()) << "no TV pane for CV";
    });
}

TEST_F(VeloqWindows, EachSkinOfTheMenuLooksAsItsNameSays) {
    // The hue of the title band each colour's name stands for (degrees; gray has next to no saturation).
    const struct {
        const char* name;
        int low, high;
    } skins[] = {{"Green", 90, 160},          {"Orange", 15, 45}, {"Pink", 320, 345},
                 {"Purplish pink", 295, 320}, {"Cyan", 170, 200}, {"Purple", 255, 290},
                 {"Baby blue", 200, 225},     {"Gray", -1, -1}};
    RunAsUser([&] {
        for (const auto& skin : skins) {
            SCOPED_TRACE(skin.name);
            ASSERT_TRUE(ClickOn(Main, IDC_BTN_MTS)); // the menu button opens the popup menu
            QRect item;
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    return !(item = onscreen::OnUi([] {
                                        return onscreen::ShownMenuItem(L"Skin");
                                    }).value_or(QRect()))
                                .isEmpty();
                },
                kShowTime))
                << "the popup menu has the skins";
            user->Click(item.center());
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    return !(item = onscreen::OnUi([&] {
                                        return onscreen::ShownMenuItem(platform::FromUtf8(skin.name));
                                    }).value_or(QRect()))
                                .isEmpty();
                },
                kShowTime));
            user->Click(item.center());
            const QRect main = onscreen::OnUi([] { return onscreen::ScreenRect(*Main()); }).value_or(QRect());
            // The title band, right of the program's name and left of its buttons.
            const QRect band(main.left() + 110, main.top() + 10, 60, 8);
            QColor seen;
            const bool matches = onscreen::Eventually(
                [&] {
                    const QImage image = user->Grab(band);
                    if (image.isNull())
                        return false;
                    seen = QColor(image.pixel(image.width() / 2, image.height() / 2));
                    if (skin.low < 0)
                        return seen.hsvSaturation() < 40;
                    return seen.hsvSaturation() > 60 && seen.hsvHue() >= skin.low &&
                           seen.hsvHue() <= skin.high;
                },
                std::chrono::seconds(5));
            EXPECT_TRUE(matches) << "hue " << seen.hsvHue() << ", saturation " << seen.hsvSaturation();
        }
    });
}

TEST_F(VeloqWindows, ARightClickOnThePictureOpensThePopupMenu) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        const QPoint at = VideoArea().center();
        user->Click(at, 3);
        QRect item;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return !(item = onscreen::OnUi([] {
                                    return onscreen::ShownMenuItem(L"Settings...");
                                }).value_or(QRect()))
                            .isEmpty();
            },
            kShowTime))
            << "the popup menu shows";
        const QRect menu = onscreen::OnUi(shownMenu).value_or(QRect());
        EXPECT_LE((menu.topLeft() - at).manhattanLength(), 4)
            << "at the pointer: menu at " << menu.x() << "," << menu.y() << ", pointer at " << at.x() << ","
            << at.y();
        user->Click(item.center());
        EXPECT_TRUE(onscreen::Eventually(
            [] {
                return onscreen::OnUi([] { return onscreen::ShownWindow(L"Settings") != nullptr; })
                    .value_or(false);
            },
            kShowTime))
            << "the item chosen opens the settings";
        user->Key(kEscape);
    });
}

TEST_F(VeloqWindows, ATaskDialogOpensCentredOnTheSettings) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_MTS));
        QRect item;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return !(item = onscreen::OnUi([] {
                                    return onscreen::ShownMenuItem(L"Schedule");
                                }).value_or(QRect()))
                            .isEmpty();
            },
            kShowTime));
        user->Click(item.center());
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        const auto page = [&]() -> CWnd* {
            auto* s = dynamic_cast<CPropertySheet*>(sheet());
            return s ? s->GetActivePage() : nullptr;
        };
        ASSERT_TRUE(ClickOn(page, IDC_SCH_ADD));
        const auto dialog = [] { return onscreen::ShownWindow(L"Recording on the PC"); };
        QRect task;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return !(task = onscreen::OnUi([&] {
                                    CWnd* d = dialog();
                                    return d ? onscreen::ScreenRect(*d) : QRect();
                                }).value_or(QRect()))
                            .isEmpty();
            },
            kShowTime));
        const QRect settings =
            onscreen::OnUi([&] { return onscreen::ScreenRect(*sheet()); }).value_or(QRect());
        EXPECT_LE((task.center() - settings.center()).manhattanLength(), 30)
            << "task at " << task.center().x() << "," << task.center().y() << ", settings at "
            << settings.center().x() << "," << settings.center().y();
        user->Key(kEscape);
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(dialog).value_or(nullptr) == nullptr; },
                                         kShowTime));
        user->Key(kEscape);
    });
}

TEST_F(VeloqWindows, FullScreenCoversTheScreenAndEscapeLeavesIt) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        user->Click(VideoArea().center());
        user->Key(kF11);
        const auto fullScreen = [] {
            return onscreen::OnUi([] { return onscreen::ScreenRect(*VeloqApp()->m_pFullScreenDlg); })
                .value_or(QRect());
        };
        EXPECT_TRUE(onscreen::Eventually([&] { return fullScreen() == user->Screen(); }, kShowTime))
            << "full screen: " << fullScreen().width() << "x" << fullScreen().height();
        const std::optional<onscreen::XWindow> shown = onscreen::SettledXWindow([]() -> QWidget* {
            CWnd* full = VeloqApp()->m_pFullScreenDlg;
            return full->IsWindowVisible() ? full->part()->face.data() : nullptr;
        });
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->frame, user->Screen()) << "as the X server has it";
        if (onscreen::WindowManagerRuns()) {
            EXPECT_TRUE(onscreen::Contains(shown->states, "_NET_WM_STATE_FULLSCREEN"));
        }
        EXPECT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(user->Screen())); }, kShowTime));
        user->Key(kEscape);
        EXPECT_TRUE(onscreen::Eventually([&] { return fullScreen().isEmpty(); }, kShowTime))
            << "Escape leaves";
        EXPECT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
    });
}

// F11 reaches the program with the pointer resting off its windows: after the login (its pane goes), after
// full screen and after the settings close.
TEST_F(VeloqWindows, TheKeyboardStaysWithTheProgramAfterTheLoginFullScreenAndTheSettings) {
    const auto fullScreenShows = [&] {
        return onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] {
                           return onscreen::ScreenRect(*VeloqApp()->m_pFullScreenDlg);
                       }).value_or(QRect()) == user->Screen();
            },
            std::chrono::seconds(5));
    };
    const auto fullScreenGone = [&] {
        return onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] { return onscreen::ScreenRect(*VeloqApp()->m_pFullScreenDlg); })
                    .value_or(QRect(0, 0, 1, 1))
                    .isEmpty();
            },
            kShowTime);
    };
    const QPoint away = user->Screen().bottomRight() - QPoint(5, 5);
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        user->MoveTo(away);
        user->Key(kF11);
        EXPECT_TRUE(fullScreenShows()) << "after the login";
        user->Key(kEscape);
        ASSERT_TRUE(fullScreenGone());
        user->Key(kF11);
        EXPECT_TRUE(fullScreenShows()) << "after full screen";
        user->Key(kEscape);
        ASSERT_TRUE(fullScreenGone());

        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([&] { return sheet() && onscreen::IsActive(*sheet()); })
                    .value_or(false);
            },
            kShowTime));
        user->MoveTo(away);
        user->Key(kEscape);
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(sheet).value_or(nullptr) == nullptr; },
                                         kShowTime));
        user->Key(kF11);
        EXPECT_TRUE(fullScreenShows()) << "after the settings";
        user->Key(kEscape);
    });
}

// Each window as the window manager and a task bar see it, read from the X server: the message box of the
// login pane, the error dialog and the settings sheet of the main window.
TEST_F(VeloqWindows, AMessageBoxTheErrorDialogAndTheSettingsAreDialogsCentredOnTheirWindow) {
    constexpr unsigned kReturn = 0xff0d;
    box.SetLanAnswer(testbox::LanAnswer::Silent);
    const auto toolkitWindow = [](const std::function<CWnd*()>& window) {
        return [window]() -> QWidget* {
            CWnd* w = window();
            return w && w->part() ? w->part()->face.data() : nullptr;
        };
    };
    const auto check = [&](const char* name, const std::function<QWidget*()>& shown,
                           const std::function<CWnd*()>& owner) {
        SCOPED_TRACE(name);
        const std::optional<onscreen::XWindow> dialog = onscreen::SettledXWindow(shown);
        ASSERT_TRUE(dialog.has_value()) << "shown";
        const unsigned long ownerId =
            onscreen::OnUi([&] { return owner() ? onscreen::XWindowOf(*owner()) : 0ul; }).value_or(0);
        EXPECT_EQ(dialog->owner, ownerId) << "names its owner";
        EXPECT_TRUE(onscreen::Contains(dialog->types, "_NET_WM_WINDOW_TYPE_DIALOG"));
        EXPECT_TRUE(onscreen::Contains(dialog->states, "_NET_WM_STATE_SKIP_TASKBAR"));
        const std::optional<onscreen::XWindow> under = onscreen::ReadXWindow(ownerId);
        ASSERT_TRUE(under.has_value());
        const QPoint off = dialog->frame.center() - under->frame.center();
        EXPECT_LE(off.manhattanLength(), 2) << "off its window's centre by " << off.x() << "," << off.y();
    };
    const auto messageBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    RunAsUser([&] {
        // An ID of three letters: the login pane tells what an ID is.
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC");
        user->Key(kReturn);
        check("message box", messageBox, LoginPane);
        user->Key(kReturn);
        ASSERT_TRUE(onscreen::Eventually(
            [&] { return onscreen::OnUi(messageBox).value_or(nullptr) == nullptr; }, kShowTime));

        // A login by an ID that no box answers brings up the error dialog.
        user->Type("234WXYZ");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        const auto error = [] { return onscreen::ShownWindow(L"Error Information"); };
        check("error dialog", toolkitWindow(error), Main);
        ASSERT_TRUE(ClickOn(error, IDOK));

        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        check("settings", toolkitWindow(sheet), Main);
        ASSERT_TRUE(ClickOn(sheet, IDCANCEL));
    });
}

} // namespace

namespace {

// Below a window's bottom edge: the desktop (black), with no sizing handle of a window frame there.
bool nothingBelow(onscreen::XUser& user, const QRect& window) {
    const QImage image = user.Grab(QRect(window.left() + 10, window.bottom() + 3, window.width() - 20, 6));
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

// A click on a grey key lands on the window's surface, which drags the window. The click must not start a
// move that then follows the pointer, also when the window is busy for a moment and takes the press only
// after the button is up again; a drag of the surface moves the window with the pointer.
TEST_F(VeloqWindows, AClickOnAGreyKeyLeavesTheWindowWhereItIsAndADragMovesIt) {
    RunAsUser([&] {
        const auto frame = [] {
            return onscreen::OnUi([] { return onscreen::ScreenRect(*Main()); }).value_or(QRect());
        };
        QRect snapshot; // grey before a login
        ASSERT_TRUE(onscreen::Eventually([&] { return !(snapshot = Place(Main, IDC_BTN_SNAP)).isEmpty(); },
                                         kShowTime));
        const QPoint start = frame().topLeft();
        for (const auto busy : {std::chrono::milliseconds(0), std::chrono::milliseconds(150)}) {
            std::thread drawing([busy] { onscreen::RunOnUi([busy] { std::this_thread::sleep_for(busy); }); });
            std::this_thread::sleep_for(busy / 5);
            user->Click(snapshot.center());
            drawing.join();
            user->MoveTo(snapshot.center() + QPoint(120, 90));
            EXPECT_FALSE(onscreen::Eventually([&] { return frame().topLeft() != start; },
                                              std::chrono::milliseconds(500)))
                << "after a click with the window busy for " << busy.count()
                << " ms the window follows the pointer";
            user->Click(snapshot.center() + QPoint(120, 90)); // ends such a move, as a user would
            if (frame().topLeft() != start)
                return;
        }
        user->Drag(snapshot.center(), snapshot.center() + QPoint(60, 40));
        EXPECT_TRUE(onscreen::Eventually([&] { return frame().topLeft() == start + QPoint(60, 40); },
                                         std::chrono::seconds(3)))
            << "dragged to " << frame().x() << "," << frame().y() << " from " << start.x() << ","
            << start.y();
    });
}

TEST_F(VeloqWindows, TheErrorDialogAndTheSnapshotListEndWithoutAStrayLine) {
    box.SetLanAnswer(testbox::LanAnswer::Silent);
    RunAsUser([&] {
        // Where the user sees the window, as the X server has it.
        const auto shownRect = [](const wchar_t* title) {
            const std::optional<onscreen::XWindow> shown = onscreen::SettledXWindow([title]() -> QWidget* {
                CWnd* w = onscreen::ShownWindow(title);
                return w && w->part() ? w->part()->face.data() : nullptr;
            });
            return shown ? shown->client : QRect();
        };
        // A login by an ID that no box answers brings up the error dialog.
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC234WXYZ");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        const QRect error = shownRect(L"Error Information");
        ASSERT_FALSE(error.isEmpty());
        EXPECT_TRUE(onscreen::Eventually([&] { return nothingBelow(*user, error); }, std::chrono::seconds(3)))
            << "the error dialog";
        ASSERT_TRUE(ClickOn([] { return onscreen::ShownWindow(L"Error Information"); }, IDOK));
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] {
                           return onscreen::ShownWindow(L"Error Information");
                       }).value_or(nullptr) == nullptr;
            },
            kShowTime));

        box.SetLanAnswer(testbox::LanAnswer::Echo);
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_SNAP));
        const QRect list = shownRect(L"Snapshots");
        ASSERT_FALSE(list.isEmpty());
        EXPECT_TRUE(onscreen::Eventually([&] { return nothingBelow(*user, list); }, std::chrono::seconds(3)))
            << "the snapshot list";
    });
}

} // namespace
