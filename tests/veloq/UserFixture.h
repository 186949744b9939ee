// Veloq in a fresh copy of its runnable folder on an X server of the test's own, against the test box on
// 127.0.0.1 streaming the fixture, with a user who clicks and types on the screen. Skipped where Xvfb is
// not installed. The test body hands its script to RunAsUser; the script finds controls through the
// application's windows (their places on the screen, as a user's eyes find them) and acts only through the
// X server.
#pragma once

#include "app/Language.h"
#include "app/LoginDialog.h"
#include "app/Templates.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "platform/com/Com.h"
#include "platform/dshow/AudioRenderer.h"
#include "platform/dshow/Uuids.h"
#include "tests/support/onscreen/OnScreenTest.h"
#include "tests/support/onscreen/TestDisplay.h"
#include "tests/support/onscreen/UserRun.h"
#include "tests/support/onscreen/VeloqProgram.h"
#include "tests/support/onscreen/XUser.h"
#include "tests/support/testbox/LiveBox.h"
#include "tests/support/testbox/TestBox.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

// While it lives, the program cannot make a sound renderer: live view cannot be set up (again).
class SoundRendererRefused {
public:
    SoundRendererRefused() { platform::RegisterBuiltinClass(CLSID_DSoundRender, &refuse); }
    ~SoundRendererRefused() {
        platform::RegisterBuiltinClass(CLSID_DSoundRender,
                                       &platform::CreateCUnknown<platform::dshow::AudioRenderer>);
    }
    SoundRendererRefused(const SoundRendererRefused&) = delete;
    SoundRendererRefused& operator=(const SoundRendererRefused&) = delete;

private:
    static HRESULT refuse(IUnknown*, REFIID, void** out) {
        *out = nullptr;
        return E_FAIL;
    }
};

class VeloqUserTest : public onscreen::OnScreenTest {
protected:
    static constexpr auto kShowTime = std::chrono::seconds(20); // each wait ends as soon as it is seen

    void SetUp() override {
        OnScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(VELOQ_FIXTURES_DIR "/stream"));
    }

    // The program runs on this thread while script acts as its user; the program is ended when the
    // script returns.
    // A failed script leaves the screen as it ended in test-screens/<suite>.<test>.png of the build tree.
    // With a window manager the user starts once the program's window has the keyboard: the manager gives
    // it to a new window on its own time, which would otherwise take it from a field clicked before.
    int RunAsUser(const std::function<void()>& script) {
        programEnded = false;
        return onscreen::RunWithUser(
            [this] {
                const int code = folder.Run();
                programEnded = true;
                return code;
            },
            [&] {
                if (onscreen::WindowManagerRuns())
                    onscreen::Eventually(
                        [] {
                            return onscreen::OnUi([] { return QApplication::activeWindow() != nullptr; })
                                .value_or(false);
                        },
                        kShowTime);
                script();
                if (HasFailure())
                    SaveScreen();
            });
    }
    void SaveScreen() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder = std::filesystem::path(VELOQ_TEST_SCREENS_DIR);
        std::filesystem::create_directories(folder);
        user->Grab(user->Screen())
            .save(QString::fromStdString(
                (folder / (std::string(test->test_suite_name()) + "." + test->name() + ".png")).string()));
    }

    // Where a control of a window of the program is on the screen; empty while it is not shown.
    static QRect Place(const std::function<CWnd*()>& window, int id) { return onscreen::Place(window, id); }
    static CWnd* Main() { return VeloqApp() ? VeloqApp()->m_pMainDlg : nullptr; }
    static CWnd* LoginPane() { return VeloqApp() ? VeloqApp()->m_pLoginDlg : nullptr; }

    // Waits until the control is shown, then clicks its centre.
    bool ClickOn(const std::function<CWnd*()>& window, int id) {
        return onscreen::ClickOn(*user, window, id, kShowTime);
    }

    // IP, then the text typed into the address fields from their start, as a user types an address.
    void TypeAddress(const std::string& text) {
        // IP until the address field shows, as a user clicks again when the pane did not change.
        QRect address;
        for (int click = 0; click < 3 && address.isEmpty(); ++click) {
            ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_IP));
            onscreen::Eventually([&] { return !(address = Place(LoginPane, IDC_LOGIN_IP)).isEmpty(); },
                                 std::chrono::seconds(1));
        }
        ASSERT_FALSE(address.isEmpty()) << "the address field";
        ASSERT_TRUE(
            onscreen::ClickToType(*user, QPoint(address.left() + address.width() / 8, address.center().y())));
        user->Type(text);
    }

    // The login by IP address as a user makes it: IP, the address typed into its fields, user name and
    // password, Login.
    void LogInByAddress(const std::string& name = "guest", const std::string& password = "any") {
        TypeAddress("127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Type(name);
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_PASSWORD));
        user->Type(password);
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
    }

    // Opens a file as a user does: the open button, "Local file" in its menu, the path typed into the file
    // dialog, Enter; opened is the time Enter went in. False when a step did not come.
    bool OpenFile(const std::filesystem::path& path,
                  std::chrono::steady_clock::time_point* opened = nullptr) {
        if (!ClickOn(Main, IDC_BTN_OPEN))
            return false;
        QRect item;
        if (!onscreen::Eventually(
                [&] {
                    item = onscreen::OnUi([] {
                               return onscreen::ShownMenuItem(LoadLanguageString(L"KQ_S_MENU_OPENLOCALFILE"));
                           }).value_or(QRect());
                    return !item.isEmpty();
                },
                kShowTime))
            return false;
        user->Click(item.center());
        if (!onscreen::Eventually(
                [] { return onscreen::OnUi(onscreen::FileDialogTakesTyping).value_or(false); }, kShowTime))
            return false;
        user->Type(path.string());
        // No pace after Enter: the time of the first picture counts from it.
        user->SetPace(nullptr);
        if (opened)
            *opened = std::chrono::steady_clock::now();
        user->Key(0xff0d); // Return
        user->SetPace(onscreen::Settle);
        return true;
    }

    // Whether a control of a window is enabled (not greyed), as the user sees it.
    bool Enabled(const std::function<CWnd*()>& window, int id) {
        return onscreen::OnUi([&] {
                   CWnd* w = window();
                   CWnd* control = w ? w->GetDlgItem(id) : nullptr;
                   return control && control->IsWindowEnabled();
               })
            .value_or(false);
    }
    // The program's shown error dialog (UI thread; null while none is shown), whether it is shown (any
    // other thread) and its summary line.
    static CWnd* ErrorDialog() { return onscreen::ShownWindow(L"Error Information"); }
    static bool ErrorShown() {
        return onscreen::OnUi([] { return ErrorDialog() != nullptr; }).value_or(false);
    }
    std::wstring ErrorSummary() {
        return onscreen::OnUi([] {
                   CWnd* dialog = ErrorDialog();
                   CWnd* line = dialog ? dialog->GetDlgItem(IDC_ERR_SUMMARY) : nullptr;
                   return line ? line->GetWindowText() : std::wstring();
               })
            .value_or(std::wstring());
    }
    // The recordings the program wrote (its record folder is in its own folder), by name.
    std::vector<std::filesystem::path> Recordings() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Root()))
            if (entry.is_regular_file() && entry.path().extension() == ".mp4")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The video area of the main window on the screen.
    QRect VideoArea() {
        return onscreen::OnUi([] {
                   auto* main = static_cast<KQ_UI_VeloqDlg*>(Main());
                   return main ? onscreen::ScreenRect(main->VideoBox()) : QRect();
               })
            .value_or(QRect());
    }
    // Whether image shows the test box's picture: each of its six saturated colour bars covers a share of
    // it (a black, a still or another program's picture does not).
    static bool ShowsColourBars(const QImage& image) {
        static constexpr QRgb kBars[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
        if (image.isNull())
            return false;
        for (QRgb bar : kBars) {
            int near = 0, all = 0;
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4, ++all) {
                    const QRgb p = image.pixel(x, y);
                    near += std::abs(qRed(p) - qRed(bar)) < 40 && std::abs(qGreen(p) - qGreen(bar)) < 40 &&
                            std::abs(qBlue(p) - qBlue(bar)) < 40;
                }
            if (near * 20 < all)
                return false;
        }
        return true;
    }

    testbox::TestBox box;
    platform::ScopedNetEnvironment environment{box.Environment()};
    // Set when the program has returned (a script waits for it to see the program end on its own).
    std::atomic<bool> programEnded{false};
    VeloqFolder folder;
};
