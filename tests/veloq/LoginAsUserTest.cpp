// Logins as a user makes them in the login pane: a remembered login by address comes back after a restart
// as it was made (and the settings name the box by its ID); a refused login never shows as connected; the
// fields take no more than the login frame holds; after a message of the pane is answered, typing goes on
// in the field that had the keyboard; a login by an ID that no box on the LAN answers, with no relay server
// set up, says so at once.
#include "UserFixture.h"

#include "app/VeloqDlg.h"
#include "dialogs/UserPages.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/detail/WindowPart.h"

#include <QTabBar>

namespace {

using VeloqLogin = VeloqUserTest;

std::string narrow(const std::wstring& text) {
    return QString::fromStdWString(text).toStdString();
}

std::wstring textOf(const std::function<CWnd*()>& window, int id) {
    return onscreen::OnUi([&] {
               CWnd* w = window();
               CWnd* control = w ? w->GetDlgItem(id) : nullptr;
               return control ? control->GetWindowText() : std::wstring();
           })
        .value_or(L"?");
}

// The tab of the page with the title on the sheet, on the screen.
QRect tabOf(CWnd* sheetWindow, const QString& title) {
    auto* sheet = dynamic_cast<CPropertySheet*>(sheetWindow);
    CTabCtrl* tabs = sheet ? sheet->GetTabControl() : nullptr;
    auto* bar =
        tabs && tabs->part() && tabs->part()->face ? tabs->part()->face->findChild<QTabBar*>() : nullptr;
    if (!bar)
        return {};
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == title)
            return onscreen::OnScreen(bar, bar->tabRect(i));
    return {};
}

TEST_F(VeloqLogin, ARememberedLoginByAddressComesBackAsItWasMadeAfterARestart) {
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_REMEMBER));
        LogInByAddress("guest", "secret");
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // The settings name the box by the ID its login reply gave, not by the address.
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        const QRect tab = onscreen::PlaceOnceStill(
            [&] { return onscreen::OnUi([&] { return tabOf(sheet(), "User"); }).value_or(QRect()); },
            kShowTime);
        ASSERT_FALSE(tab.isEmpty()) << "the User tab";
        user->Click(tab.center());
        const auto page = [&]() -> CWnd* {
            auto* s = dynamic_cast<CPropertySheet*>(sheet());
            return s ? s->GetActivePage() : nullptr;
        };
        EXPECT_TRUE(
            onscreen::Eventually([&] { return textOf(page, IDC_USR_SERIAL) == L"ABC234"; }, kShowTime))
            << "serial shown: " << narrow(textOf(page, IDC_USR_SERIAL));
        ASSERT_TRUE(ClickOn(sheet, IDCANCEL));
    });

    RunAsUser([&] {
        ASSERT_TRUE(
            onscreen::Eventually([&] { return !Place(LoginPane, IDC_LOGIN_IP).isEmpty(); }, kShowTime))
            << "the address field shows";
        EXPECT_TRUE(Place(LoginPane, IDC_LOGIN_ID).isEmpty()) << "the box ID field is hidden";
        EXPECT_EQ(
            onscreen::OnUi([] {
                DWORD address = 0;
                static_cast<CIPAddressCtrl*>(LoginPane()->GetDlgItem(IDC_LOGIN_IP))->GetAddress(address);
                return address;
            }).value_or(0),
            0x7F000001u);
        EXPECT_EQ(textOf(LoginPane, IDC_LOGIN_USER), L"guest");
        // The ID field never holds an address, nor offers one.
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_ID));
        EXPECT_EQ(textOf(LoginPane, IDC_LOGIN_ID), L"");
        EXPECT_EQ(onscreen::OnUi([] {
                      return static_cast<CComboBox*>(LoginPane()->GetDlgItem(IDC_LOGIN_ID))->GetCount();
                  }).value_or(-1),
                  0);
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_IP));
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "the remembered login logs in as it was made";
    });
}

TEST_F(VeloqLogin, ARefusedLoginNeverShowsAsConnected) {
    box.Script(testbox::kLogin, testbox::Reply{.value = 0});
    RunAsUser([&] {
        LogInByAddress();
        const auto error = [] { return onscreen::ShownWindow(L"Error Information"); };
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(error).value_or(nullptr) != nullptr; },
                                         kShowTime));
        EXPECT_EQ(textOf(error, IDC_ERR_SUMMARY), L"The box refused the user name or password.");
        const std::wstring status = onscreen::OnUi([] {
                                        return static_cast<KQ_UI_VeloqDlg*>(Main())->StatusLine().Text();
                                    }).value_or(L"?");
        EXPECT_EQ(status.find(L"connected"), std::wstring::npos) << narrow(status);
        ASSERT_TRUE(ClickOn(error, IDOK));
    });
}

TEST_F(VeloqLogin, TheFieldsTakeNoMoreThanTheLoginFrameHolds) {
    RunAsUser([&] {
        for (int id : {IDC_LOGIN_USER, IDC_LOGIN_PASSWORD}) {
            ASSERT_TRUE(ClickOn(LoginPane, id));
            user->Type("abcdefghijklmnopqrstuvwxyz");
            EXPECT_EQ(textOf(LoginPane, id), L"abcdefghijklmnop") << id;
        }
    });
}

// The message answered from the keyboard, the pointer resting elsewhere (over the picture).
TEST_F(VeloqLogin, AfterAMessageIsAnsweredTypingGoesOnInTheFieldThatHadTheKeyboard) {
    constexpr unsigned kReturn = 0xff0d;
    const auto message = [] {
        return onscreen::OnUi([] { return onscreen::ShownMessage(); }).value_or(std::nullopt);
    };
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC");
        user->Key(kReturn); // an ID of three letters: the login pane tells what an ID is
        ASSERT_TRUE(onscreen::Eventually([&] { return message() && message()->takesKeys; }, kShowTime))
            << "the message shows with the keyboard";
        user->MoveTo(VideoArea().center());
        user->Key(kReturn);
        ASSERT_TRUE(onscreen::Eventually([&] { return !message().has_value(); }, kShowTime));
        user->Type("234WXYZ");
        EXPECT_EQ(textOf(LoginPane, IDC_LOGIN_ID), L"ABC234WXYZ");
    });
}

// configure.ini as shipped sets up no relay server.
TEST_F(VeloqLogin, ALoginByAnIdThatNoBoxOnTheLanAnswersSaysSoAtOnce) {
    box.SetLanAnswer(testbox::LanAnswer::Silent);
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC234WXYZ");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Type("guest");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        const auto pressed = std::chrono::steady_clock::now();
        const auto error = [] { return onscreen::ShownWindow(L"Error Information"); };
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(error).value_or(nullptr) != nullptr; },
                                         std::chrono::seconds(40)));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(10))
            << "no wait for relay servers that are not there";
        EXPECT_EQ(textOf(error, IDC_ERR_SUMMARY).find(L"No box with this ID answered on this network"), 0u)
            << narrow(textOf(error, IDC_ERR_SUMMARY));
        ASSERT_TRUE(ClickOn(error, IDOK));
    });
}

} // namespace
