// Logins as a user makes them in the login pane: a remembered login by address comes back after a restart
// as it was made (and the settings name the box by its ID); a refused login never shows as connected; the
// fields take no more than the login frame holds; after a message of the pane or the error dialog of a
// refused login is answered, typing goes on in the field that had the keyboard; a login by an ID that no box
// on the LAN answers, with no relay server set up, says so at once; the next login waits until a failed
// one's error is answered; a character the box cannot take is refused by name.
#include "UserFixture.h"

#include "app/VeloqDlg.h"
#include "boxlink/Rc4.h"
#include "dialogs/UserPages.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/detail/WindowPart.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTabBar>

namespace {

using VeloqLogin = VeloqUserTest;

constexpr unsigned kControl = 0xffe3;   // XK_Control_L
constexpr unsigned kBackSpace = 0xff08; // XK_BackSpace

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

// The password typed, Enter; the box refuses; the error dialog answered with Enter, the pointer over the
// picture; the rest of the password typed and Enter again: the second login carries the whole password.
TEST_F(VeloqLogin, AfterTheErrorDialogIsAnsweredTypingGoesOnInThePassword) {
    constexpr unsigned kReturn = 0xff0d;
    box.Script(testbox::kLogin, testbox::Reply{.value = 0});
    const auto active = [](const std::function<CWnd*()>& window) {
        return onscreen::OnUi([&] {
                   CWnd* w = window();
                   return w && onscreen::IsActive(*w);
               })
            .value_or(false);
    };
    const auto error = [] { return onscreen::ShownWindow(L"Error Information"); };
    RunAsUser([&] {
        LogInByAddress("guest", "sec");
        ASSERT_TRUE(onscreen::Eventually([&] { return active(error); }, kShowTime))
            << "the error dialog shows with the keyboard";
        user->MoveTo(VideoArea().center());
        user->Key(kReturn);
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(error).value_or(nullptr) == nullptr; },
                                         kShowTime));
        // As a user waits for the caret to come back (it never does when the pane is not given the keyboard).
        onscreen::Eventually([&] { return active(LoginPane); }, std::chrono::seconds(3));
        user->Type("ret");
        user->Key(kReturn);
        ASSERT_TRUE(
            onscreen::Eventually([&] { return box.FramesOf(testbox::kLogin).size() >= 2; }, kShowTime))
            << "the second login";
        ASSERT_TRUE(onscreen::Eventually([&] { return active(error); }, kShowTime));
        user->Key(kReturn);
    });
    const std::vector<testbox::ReceivedFrame> logins = box.FramesOf(testbox::kLogin);
    ASSERT_GE(logins.size(), 2u);
    const testbox::Frame& second = logins[1].bytes;
    const std::vector<BYTE> password = Rc4Crypt(kLoginKey, second.data() + 34, second[33]);
    EXPECT_EQ(std::string(password.begin(), password.end()), "secret");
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

// The error of a refused login stays up while the user corrects the password: the pane takes no login until
// the error is answered, and the login after it stays logged in (an answer to an old error never puts the
// window back to before its login).
TEST_F(VeloqLogin, ALoginWaitsForTheErrorOfTheOneBeforeAndThenStays) {
    box.Script(testbox::kLogin, testbox::Reply{.value = 0});
    RunAsUser([&] {
        LogInByAddress("guest", "wrong");
        ASSERT_TRUE(onscreen::Eventually([&] { return !ErrorSummary().empty(); }, kShowTime));
        testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(VELOQ_FIXTURES_DIR "/stream"));
        // The password corrected meanwhile, and Login pressed.
        const QRect password = Place(LoginPane, IDC_LOGIN_PASSWORD);
        ASSERT_TRUE(onscreen::ClickToType(*user, password.center()));
        user->Key(kBackSpace);
        EXPECT_EQ(textOf(LoginPane, IDC_LOGIN_PASSWORD), L"wron");
        EXPECT_FALSE(Enabled(LoginPane, IDC_LOGIN_BUTTON)) << "Login is grey while the error shows";
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));

        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        ASSERT_TRUE(onscreen::Eventually([&] { return ErrorSummary().empty(); }, kShowTime));
        ASSERT_TRUE(onscreen::Eventually([&] { return Enabled(LoginPane, IDC_LOGIN_BUTTON); }, kShowTime));
        EXPECT_EQ(onscreen::OnUi([] {
                      return static_cast<KQ_UI_CLoginDialog*>(LoginPane())->LoginButton().Caption();
                  }).value_or(L"?"),
                  L"Login")
            << "the button says Login again";
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        EXPECT_EQ(box.FramesOf(testbox::kLogin).size(), 2u)
            << "the click while the error showed sent nothing";
        EXPECT_TRUE(onscreen::Eventually([&] { return Enabled(Main, IDC_BTN_SNAP); }, kShowTime))
            << "logged in: a snapshot can be taken";
        EXPECT_TRUE(Place(LoginPane, IDC_LOGIN_BUTTON).isEmpty()) << "the login pane has gone";
    });
}

// A user name with a character the box's code page lacks would reach the box as "admin?": it is refused
// before anything is sent, the character named.
TEST_F(VeloqLogin, AUserNameWithACharacterTheBoxCannotTakeIsRefusedNamingIt) {
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC234WXYZ");
        // The name copied elsewhere, pasted.
        ASSERT_TRUE(onscreen::RunOnUi(
            [] { QGuiApplication::clipboard()->setText(QString::fromStdWString(L"admin\u03a9")); }));
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Key('v', {kControl});
        ASSERT_EQ(textOf(LoginPane, IDC_LOGIN_USER), L"admin\u03a9");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        const std::wstring told = onscreen::AnswerMessage(*user, kShowTime).value_or(L"");
        EXPECT_NE(told.find(L"\"\u03a9\" (U+03A9)"), std::wstring::npos) << narrow(told);
        EXPECT_NE(told.find(L"user name"), std::wstring::npos) << narrow(told);
        EXPECT_TRUE(box.LanProbes().empty()) << "no search for the box";
        EXPECT_TRUE(box.FramesOf(testbox::kLogin).empty()) << "no login";
        EXPECT_EQ(box.ControlConnections(), 0);
    });
}

} // namespace
