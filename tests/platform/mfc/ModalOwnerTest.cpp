// A modal dialog disables its owner window, not the other windows that window owns: on an X server of the
// test's own (with and without a window manager), a user's clicks on the owner do nothing while the dialog
// runs, the owner's other owned window takes them, the dialog stays over its owner, and the owner takes
// clicks again once the dialog has ended.
#include "platform/mfc/App.h"
#include "platform/mfc/Dialog.h"
#include "tests/support/onscreen/OnScreenTest.h"
#include "tests/support/onscreen/UserRun.h"
#include "tests/support/onscreen/XUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr auto kShowTime = std::chrono::seconds(20); // each wait ends as soon as it is seen

// x, y: from the owner's top-left corner for an owned window.
DialogTemplate windowTemplate(int id, const wchar_t* caption, short x, short y, short cx, short cy,
                              int button) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.pixels = true;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.items = {{L"Button", button, 4, 4, 80, 24, WS_VISIBLE, caption}};
    return t;
}

// A window that counts the clicks on its button; a modal one ends with the button's id.
class ClickedWindow : public CDialog {
public:
    ClickedWindow(int id, const wchar_t* caption, short x, short y, short cx, short cy, int button,
                  CWnd* parent = nullptr)
        : CDialog(windowTemplate(id, caption, x, y, cx, cy, button), parent) {
        MapCommand(static_cast<UINT>(button), [this, button] {
            ++clicks;
            if (ends)
                EndDialog(button);
        });
    }
    std::atomic<int> clicks{0};
    bool ends = false;
};

constexpr int kOwnerButton = 10;
constexpr int kOwnedButton = 20;
constexpr int kModalButton = 40;

class ModalOwnerTest : public onscreen::OnScreenTest {
protected:
    // Waits until the window's control is shown where it stays, then clicks it.
    bool clickOn(CWnd*& window, int id) {
        return onscreen::ClickOn(
            *user, [&] { return window; }, id, kShowTime);
    }
    std::optional<bool> enabled(CWnd*& window) {
        return onscreen::OnUi([&] { return window && window->IsWindowEnabled(); });
    }
};

TEST_F(ModalOwnerTest, TheDialogDisablesItsOwnerAndNotTheOwnersOtherWindows) {
    CWnd* owner = nullptr;
    CWnd* owned = nullptr;
    CWnd* modal = nullptr;
    std::atomic<int> ownerClicks{-1}, ownedClicks{-1};
    std::atomic<bool> modalEnded{false};
    const int answer = onscreen::RunWithUser(
        [&] {
            platform::mfc::EnsureToolkit();
            ClickedWindow main(901, L"Owner", 0, 0, 360, 240, kOwnerButton);
            ClickedWindow side(902, L"Owned", 0, 0, 160, 120, kOwnedButton);
            ClickedWindow dialog(903, L"Modal", 150, 100, 140, 80, kModalButton, &main); // over the owner
            dialog.ends = true;
            main.Create();
            main.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            main.ShowWindow(SW_SHOW);
            side.Create(&main);
            side.SetWindowPos(nullptr, 500, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            side.ShowWindow(SW_SHOW);
            owner = &main;
            owned = &side;
            modal = &dialog;
            const INT_PTR ended = dialog.DoModal();
            modalEnded = true;
            platform::mfc::PumpUiUntil([&] { return main.clicks > 0; }, 20000);
            ownerClicks = main.clicks.load();
            ownedClicks = side.clicks.load();
            owner = owned = modal = nullptr;
            return static_cast<int>(ended);
        },
        [&] {
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    return !onscreen::OnUi(
                                [&] { return modal ? onscreen::ScreenRect(*modal, kModalButton) : QRect(); })
                                .value_or(QRect())
                                .isEmpty();
                },
                kShowTime))
                << "the dialog shows";
            EXPECT_EQ(enabled(owner), false) << "the owner is disabled";
            EXPECT_EQ(enabled(owned), true) << "the owner's other window is not";

            ASSERT_TRUE(clickOn(owned, kOwnedButton));
            EXPECT_TRUE(onscreen::Eventually([&] {
                return onscreen::OnUi([&] { return static_cast<ClickedWindow*>(owned)->clicks.load(); }) == 1;
            })) << "the owned window takes the click";
            ASSERT_TRUE(clickOn(owner, kOwnerButton));
            EXPECT_EQ(onscreen::OnUi([&] { return static_cast<ClickedWindow*>(owner)->clicks.load(); }), 0)
                << "the disabled owner does not";

            // The dialog is still over its owner: its button takes the click that ends it.
            ASSERT_TRUE(clickOn(modal, kModalButton));
            ASSERT_TRUE(onscreen::Eventually([&] { return modalEnded.load(); }, kShowTime));
            EXPECT_EQ(enabled(owner), true) << "the owner is enabled again";
            ASSERT_TRUE(clickOn(owner, kOwnerButton));
            EXPECT_TRUE(onscreen::Eventually([&] { return ownerClicks.load() >= 0; }, kShowTime));
        });
    EXPECT_EQ(answer, kModalButton);
    EXPECT_EQ(ownerClicks, 1) << "the owner's click after the dialog";
    EXPECT_EQ(ownedClicks, 1);
}

} // namespace
