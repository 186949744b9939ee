// Quorra as a user meets it: it is typed into as soon as it shows; the window answers while the wizard
// searches and sends, Cancel ends a search at once and leaves no address behind, and the dynamic-DNS page
// is not sent empty; after the last page the window goes before the wizard says goodbye to the box.
#include "QuorraUser.h"

#include "boxlink/Rc4.h"

#include <QApplication>
#include <QCursor>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds since(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration_cast<milliseconds>(end - start);
}

// The pointer's shape over the program's windows (UI thread).
Qt::CursorShape cursor() {
    return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
}

using QuorraAsUser = QuorraUserTest;

constexpr unsigned kTab = 0xff09;
constexpr unsigned kReturn = 0xff0d;

// The caret is in the device ID field when the wizard shows, and Tab goes on to the password: what the
// box receives is what was typed, without a click.
TEST_F(QuorraAsUser, TheWizardIsTypedIntoAtOnce) {
    RunAsUser([&] {
        user->Type(box.DeviceId());
        user->Key(kTab);
        user->Type("secret12");
        user->Key(kReturn);
        EXPECT_TRUE(onscreen::Eventually(
            [] { return onscreen::OnUi([] { return Page(1) != nullptr; }).value_or(false); }, kShowTime))
            << "the box took the login";
    });
    const std::vector<testbox::WizardProbe> probes = box.Probes();
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(std::string(probes[0].bytes.begin(), probes[0].bytes.end()).substr(0, box.DeviceId().size()),
              box.DeviceId());
    const std::vector<testbox::WizardFrame> logins = box.FramesOf(testbox::kSetupLogin);
    ASSERT_EQ(logins.size(), 1u);
    const std::uint8_t length = logins[0].bytes[33];
    const std::vector<BYTE> password = Rc4Crypt(kLoginKey, logins[0].bytes.data() + 34, length);
    EXPECT_EQ(std::string(password.begin(), password.end()), "secret12");
}

TEST_F(QuorraAsUser, CancelEndsASearchThatFindsNothingAtOnce) {
    // No box answers, on the LAN or at the factory address.
    box.SetSearchAnswer(testbox::SearchAnswer::Silent);
    Clock::time_point cancelled;
    QRect place;
    RunAsUser([&] {
        ASSERT_TRUE(TypeInto(0, IDC_LOGIN_ID, "QRR100"));
        ASSERT_TRUE(ClickButton(ID_WIZNEXT));
        EXPECT_EQ(Shown(0, IDC_PAGE_STATUS), Text(L"IDS_STATUS_SEARCHING"));
        // The search has given up on the LAN and waits for the box at its factory address.
        ASSERT_TRUE(onscreen::Eventually([&] { return addresses->Holds(Ip(kTemporaryPc)); }, kShowTime));
        place = WizardPlace();
        ASSERT_FALSE(place.isEmpty());
        // Timed from the click itself: finding the button is the harness's, not the program's.
        const QRect cancel = onscreen::PlaceOnceStill([] { return Place(Wizard, IDCANCEL); }, kShowTime);
        ASSERT_FALSE(cancel.isEmpty());
        cancelled = Clock::now();
        user->Click(cancel.center());
        ASSERT_TRUE(onscreen::Eventually([&] { return Gone(place); }, kShowTime)) << "the wizard closes";
        EXPECT_LT(since(cancelled).count(), 1000) << "the wizard closes within a second of Cancel";
        ASSERT_TRUE(onscreen::Eventually([&] { return programEnded.load(); }, kShowTime));
    });
    EXPECT_LT(since(cancelled, ended).count(), 1000) << "nothing to say goodbye to: the program ends";
    EXPECT_FALSE(addresses->Holds(Ip(kTemporaryPc))) << "the temporary address is gone";
    EXPECT_EQ(addresses->Adds().size(), 1u);
    EXPECT_EQ(addresses->Deletes().size(), 1u);
    EXPECT_TRUE(box.Frames().empty());
}

TEST_F(QuorraAsUser, ThePageShowsItsWorkWhileTheBoxTakesItsTime) {
    // The box answers the network settings late, within the wizard's wait (and the goodbye at once).
    box.Script(testbox::kSetNetwork, {{.delayMs = 1800}});
    box.Script(testbox::kSetupClose, {{}});
    platform::SetTimeScale(0.5); // its 1.8 s, and the wizard's 2 s wait, take twice as long
    RunAsUser([&] {
        LogIn();
        ASSERT_TRUE(ClickButton(ID_WIZNEXT)); // DHCP
        const auto working = onscreen::OnUi(
            [] {
                CWizardFrame* w = Wizard();
                return std::array<bool, 4>{w->GetDlgItem(ID_WIZBACK)->IsWindowEnabled() != FALSE,
                                           w->GetDlgItem(ID_WIZNEXT)->IsWindowEnabled() != FALSE,
                                           w->GetDlgItem(ID_WIZFINISH)->IsWindowEnabled() != FALSE,
                                           w->GetDlgItem(IDCANCEL)->IsWindowEnabled() != FALSE};
            },
            2000);
        ASSERT_TRUE(working.has_value()) << "the window answers while the box has not";
        EXPECT_EQ(*working, (std::array<bool, 4>{false, false, false, true})) << "Back, Next, Finish, Cancel";
        EXPECT_EQ(Shown(1, IDC_PAGE_STATUS), Text(L"IDS_STATUS_SENDING"));
        EXPECT_EQ(onscreen::OnUi([] { return cursor(); }), Qt::WaitCursor);
        EXPECT_TRUE(onscreen::Eventually([&] { return !box.FramesOf(testbox::kSetNetwork).empty(); }));

        EXPECT_EQ(AnswerMessage(), Text(L"IDS_MSG_NETWORK_DONE"));
        ASSERT_TRUE(onscreen::Eventually(
            [] { return onscreen::OnUi([] { return Page(2) != nullptr; }).value_or(false); }, kShowTime));
        EXPECT_EQ(Shown(2, IDC_PAGE_STATUS), L"");
        EXPECT_EQ(onscreen::OnUi([] { return cursor(); }), Qt::ArrowCursor);
        EXPECT_EQ(box.FramesOf(testbox::kSetNetwork).size(), 1u) << "answered within the first wait";
    });
    platform::SetTimeScale(1.0);
}

TEST_F(QuorraAsUser, AnEmptyDynamicDnsPageIsRefusedThenTheWizardEndsBeforeItsGoodbye) {
    // The box takes its time over the goodbye: the wizard's window is gone meanwhile.
    box.Script(testbox::kSetupClose, {{.answer = false}});
    Clock::time_point finished;
    RunAsUser([&] {
        LogIn();
        ASSERT_TRUE(ClickButton(ID_WIZNEXT)); // DHCP
        EXPECT_EQ(AnswerMessage(), Text(L"IDS_MSG_NETWORK_DONE"));

        // Nothing typed: the page says what is missing and sends nothing.
        ASSERT_TRUE(ClickButton(ID_WIZFINISH));
        EXPECT_EQ(AnswerMessage(), Text(L"IDS_ERR_DDNS_DOMAIN_EMPTY"));
        ASSERT_TRUE(TypeInto(2, IDC_DDNS_DOMAIN, "mybox.one.example"));
        ASSERT_TRUE(ClickButton(ID_WIZFINISH));
        EXPECT_EQ(AnswerMessage(), Text(L"IDS_ERR_DDNS_USER_EMPTY"));
        ASSERT_TRUE(TypeInto(2, IDC_DDNS_USER, "jane"));
        ASSERT_TRUE(ClickButton(ID_WIZFINISH));
        EXPECT_EQ(AnswerMessage(), Text(L"IDS_ERR_DDNS_PASSWORD_EMPTY"));
        EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());

        ASSERT_TRUE(TypeInto(2, IDC_DDNS_PASSWORD, "ddns-pass"));
        ASSERT_TRUE(ClickButton(ID_WIZFINISH));
        const QRect place = WizardPlace();
        ASSERT_FALSE(place.isEmpty());
        // Read before the answer: once it is answered the wizard ends and has no texts to look up.
        const std::wstring done = Text(L"IDS_MSG_DDNS_DONE");
        EXPECT_EQ(AnswerMessage(), done);
        finished = Clock::now();
        ASSERT_TRUE(onscreen::Eventually([&] { return Gone(place); }, kShowTime)) << "the wizard closes";
        EXPECT_LT(since(finished).count(), 1000) << "the window goes before the goodbye";
        ASSERT_TRUE(onscreen::Eventually([&] { return programEnded.load(); }, kShowTime));
    });
    // The goodbye's own bound: two attempts of two seconds.
    EXPECT_LT(since(finished, ended).count(), 4000 + 1000);
    EXPECT_EQ(box.FramesOf(testbox::kSetupClose).size(), 2u);
    const std::vector<testbox::WizardFrame> ddns = box.FramesOf(testbox::kSetDdns);
    ASSERT_EQ(ddns.size(), 1u);
    EXPECT_EQ(testbox::Get32(ddns[0].bytes.data() + 176), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ddns[0].bytes.data() + 17), ddns[0].bytes[16]),
              "mybox.one.example");
}

} // namespace
