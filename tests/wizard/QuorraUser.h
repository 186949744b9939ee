// Quorra as its main runs it (the wizard's application object) on an X server of the test's own, in a
// folder of its own (Quorra.ini of the build's data, configure.ini with the test's language and providers),
// against a wizard box on loopback through the fake address service, with a user who clicks and types on
// the screen. Skipped where Xvfb is not installed. The clock runs at real speed: what the user feels is
// what the test measures.
#pragma once

#include "WizardRig.h"

#include "tests/support/fakes/TempFolder.h"
#include "tests/support/onscreen/OnScreenTest.h"
#include "tests/support/onscreen/UserRun.h"
#include "tests/support/onscreen/XUser.h"
#include "wizard/QuorraApp.h"
#include "wizard/QuorraText.h"
#include "wizard/WizardFrame.h"
#include "wizard/WizardTemplates.h"

#include <QImage>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

class QuorraUserTest : public onscreen::OnScreenTest {
protected:
    static constexpr auto kShowTime = std::chrono::seconds(20); // each wait ends as soon as it is seen

    explicit QuorraUserTest(const char* language = "English") {
        std::ifstream in(std::filesystem::path(VELOQ_DATA_DIR) / "Quorra.ini", std::ios::binary);
        std::ostringstream texts;
        texts << in.rdbuf();
        folder.write("Quorra.ini", texts.str());
        folder.write("configure.ini",
                     std::string("[Wizard]\r\nLanguage=") + language +
                         "\r\n[ISP]\r\nCount=2\r\nISP_001=one.example\r\nISP_002=two.example\r\n");
    }

    // The program runs on this thread while script acts as its user; the program is ended when the script
    // returns. A failed script leaves the screen in test-screens/<suite>.<test>.png of the build tree.
    int RunAsUser(const std::function<void()>& script) {
        return onscreen::RunWithUser(
            [this] {
                CQuorraApp app;
                char name[] = "Quorra";
                char* argv[] = {name, nullptr};
                const int code = app.Run(1, argv);
                ended = std::chrono::steady_clock::now();
                programEnded = true;
                return code;
            },
            [&] {
                // The user starts once the wizard is there to type into (a window manager frames and
                // places it first).
                const bool shown = onscreen::Eventually(
                    [] {
                        return onscreen::OnUi([] { return Wizard() && onscreen::IsActive(*Wizard()); })
                            .value_or(false);
                    },
                    kShowTime);
                EXPECT_TRUE(shown) << "the wizard shows";
                if (shown)
                    script();
                if (HasFailure())
                    SaveScreen();
            });
    }
    void SaveScreen() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path screens(VELOQ_TEST_SCREENS_DIR);
        std::filesystem::create_directories(screens);
        user->Grab(user->Screen())
            .save(QString::fromStdString(
                (screens / (std::string(test->test_suite_name()) + "." + test->name() + ".png")).string()));
    }

    static CWizardFrame* Wizard() {
        return AfxGetApp() ? dynamic_cast<CWizardFrame*>(AfxGetApp()->m_pMainWnd) : nullptr;
    }
    static CWnd* Page(int index) {
        CWizardFrame* wizard = Wizard();
        return wizard && wizard->GetActiveIndex() == index ? wizard->GetActivePage() : nullptr;
    }
    // Where a control of a window of the program is on the screen; empty while it is not shown.
    static QRect Place(const std::function<CWnd*()>& window, int id) { return onscreen::Place(window, id); }
    // Waits until the control is shown, then clicks its centre.
    bool ClickOn(const std::function<CWnd*()>& window, int id) {
        return onscreen::ClickOn(*user, window, id, kShowTime);
    }
    bool ClickButton(int id) { return ClickOn(Wizard, id); }
    // Clicks into the field and types.
    bool TypeInto(int page, int id, const std::string& text) {
        if (!ClickOn([page] { return Page(page); }, id))
            return false;
        user->Type(text);
        return true;
    }
    // What the page's control shows.
    std::wstring Shown(int page, int id) {
        return onscreen::OnUi([&] {
                   CWnd* p = Page(page);
                   CWnd* control = p ? p->GetDlgItem(id) : nullptr;
                   return control ? onscreen::ShownText(*control) : std::wstring();
               })
            .value_or(L"");
    }
    std::wstring Text(const wchar_t* key) {
        return onscreen::OnUi([key] { return LoadQuorraString(key); }).value_or(L"");
    }
    std::optional<std::wstring> AnswerMessage() { return onscreen::AnswerMessage(*user, kShowTime); }
    // Logs in as a user does: the device ID and the password typed, Next; the network page then shows.
    void LogIn() {
        ASSERT_TRUE(TypeInto(0, IDC_LOGIN_ID, box.DeviceId()));
        ASSERT_TRUE(TypeInto(0, IDC_LOGIN_PASSWORD, "secret12"));
        ASSERT_TRUE(ClickButton(ID_WIZNEXT));
        ASSERT_TRUE(onscreen::Eventually(
            [] { return onscreen::OnUi([] { return Page(1) != nullptr; }).value_or(false); }, kShowTime));
    }
    // The wizard's place on the screen, and whether the screen shows nothing there any more: the place
    // has the colour of the screen's corner, which the wizard never covers.
    QRect WizardPlace() {
        return onscreen::OnUi([] { return Wizard() ? onscreen::ScreenRect(*Wizard()) : QRect(); })
            .value_or(QRect());
    }
    bool Gone(const QRect& place) {
        const QImage corner = user->Grab(QRect(0, 0, 1, 1));
        const QImage there = user->Grab(place);
        if (corner.isNull() || there.isNull())
            return false;
        const QRgb desk = corner.pixel(0, 0);
        for (int y = 0; y < there.height(); y += 2)
            for (int x = 0; x < there.width(); x += 2)
                if (there.pixel(x, y) != desk)
                    return false;
        return true;
    }

    TempFolder folder;
    std::shared_ptr<fakes::FakeAddressService> addresses = MakeAddressService();
    testbox::WizardBox box;
    platform::ScopedNetEnvironment environment{WizardEnvironment(box, addresses)};
    std::atomic<bool> programEnded{false};
    std::chrono::steady_clock::time_point ended;
};
