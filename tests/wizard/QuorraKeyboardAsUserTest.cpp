// Quorra driven from the keyboard: Enter does what the button drawn as the default does (Next, on the last
// page Finish), wherever the keyboard is on the page and whichever button the user clicked before (Next,
// Back); Escape is Cancel on every page.
#include "QuorraUser.h"

namespace {

constexpr unsigned kReturn = 0xff0d;
constexpr unsigned kEscape = 0xff1b;

class QuorraKeys : public QuorraUserTest {
protected:
    bool Shows(int page) {
        return onscreen::Eventually(
            [page] { return onscreen::OnUi([page] { return Page(page) != nullptr; }).value_or(false); },
            kShowTime);
    }
    // Chooses a network mode: a click on its round button (the choice takes clicks on its button and text
    // only, not on the rest of its row).
    bool Choose(int mode) {
        QRect row;
        if (!onscreen::Eventually([&] { return !(row = Place([] { return Page(1); }, mode)).isEmpty(); },
                                  kShowTime))
            return false;
        user->Click(QPoint(row.left() + row.height() / 2, row.center().y()));
        return onscreen::Eventually(
            [mode] {
                return onscreen::OnUi([mode] {
                           CWnd* page = Page(1);
                           return page &&
                                  static_cast<CButton*>(page->GetDlgItem(mode))->GetCheck() == BST_CHECKED;
                       })
                    .value_or(false);
            },
            kShowTime);
    }
    // From the network page, DHCP sent with a click on Next: the dynamic-DNS page shows.
    void OnToDynamicDns() {
        ASSERT_TRUE(ClickButton(ID_WIZNEXT));
        EXPECT_EQ(AnswerMessage(), Text(L"IDS_MSG_NETWORK_DONE"));
        ASSERT_TRUE(Shows(2));
    }
};

TEST_F(QuorraKeys, EnterOnTheDynamicDnsPageDoesWhatFinishDoes) {
    const struct {
        const char* name;
        int field; // clicked before Enter; 0: the keyboard stays where the wizard put it
    } places[] = {{"where the wizard puts the keyboard", 0},
                  {"in the domain name", IDC_DDNS_DOMAIN},
                  {"in the user name", IDC_DDNS_USER},
                  {"in the password", IDC_DDNS_PASSWORD}};
    RunAsUser([&] {
        LogIn();
        OnToDynamicDns();
        // Nothing typed: Finish refuses the page and sends nothing.
        for (const auto& place : places) {
            SCOPED_TRACE(place.name);
            if (place.field) {
                ASSERT_TRUE(ClickOn([] { return Page(2); }, place.field));
            }
            user->Key(kReturn);
            EXPECT_EQ(AnswerMessage().value_or(L"(no message)"), Text(L"IDS_ERR_DDNS_DOMAIN_EMPTY"));
            EXPECT_TRUE(Shows(2)) << "the wizard stays on its page";
        }
        EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());

        ASSERT_TRUE(TypeInto(2, IDC_DDNS_DOMAIN, "mybox.two.example"));
        ASSERT_TRUE(TypeInto(2, IDC_DDNS_USER, "jane"));
        ASSERT_TRUE(TypeInto(2, IDC_DDNS_PASSWORD, "ddns-pass"));
        const QRect place = WizardPlace();
        const std::wstring done = Text(L"IDS_MSG_DDNS_DONE"); // no texts once the wizard has ended
        user->Key(kReturn);
        EXPECT_EQ(AnswerMessage().value_or(L"(no message)"), done);
        EXPECT_TRUE(onscreen::Eventually([&] { return Gone(place); }, kShowTime)) << "the wizard ends";
    });
    const std::vector<testbox::WizardFrame> ddns = box.FramesOf(testbox::kSetDdns);
    ASSERT_EQ(ddns.size(), 1u) << "the box receives the setting";
    EXPECT_EQ(testbox::Get32(ddns[0].bytes.data() + 176), 1u) << "switched on";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ddns[0].bytes.data() + 17), ddns[0].bytes[16]),
              "mybox.two.example");
}

TEST_F(QuorraKeys, EnterGoesOnFromEveryPageAlsoAfterBack) {
    RunAsUser([&] {
        // In the device ID (the password may be empty).
        ASSERT_TRUE(TypeInto(0, IDC_LOGIN_ID, box.DeviceId()));
        user->Key(kReturn);
        ASSERT_TRUE(Shows(1)) << "Enter logs in";
        EXPECT_EQ(box.FramesOf(testbox::kSetupLogin).size(), 1u);

        // In an empty address field: Next refuses the page.
        ASSERT_TRUE(Choose(IDC_NETWORK_STATIC));
        ASSERT_TRUE(ClickOn([] { return Page(1); }, IDC_NETWORK_IP));
        user->Key(kReturn);
        EXPECT_EQ(AnswerMessage().value_or(L"(no message)"), Text(L"IDS_ERR_IP_ADDRESS"));
        EXPECT_TRUE(box.FramesOf(testbox::kSetNetwork).empty());

        // On the DHCP choice: Next sends it.
        ASSERT_TRUE(Choose(IDC_NETWORK_DHCP));
        user->Key(kReturn);
        EXPECT_EQ(AnswerMessage().value_or(L"(no message)"), Text(L"IDS_MSG_NETWORK_DONE"));
        ASSERT_TRUE(Shows(2));

        // Back with a click, then Enter: Next again, not Back.
        ASSERT_TRUE(ClickButton(ID_WIZBACK));
        ASSERT_TRUE(Shows(1));
        user->Key(kReturn);
        EXPECT_EQ(AnswerMessage().value_or(L"(no message)"), Text(L"IDS_MSG_NETWORK_DONE"));
        EXPECT_TRUE(Shows(2));
    });
    const std::vector<testbox::WizardFrame> network = box.FramesOf(testbox::kSetNetwork);
    ASSERT_EQ(network.size(), 2u);
    for (const testbox::WizardFrame& frame : network)
        EXPECT_EQ(testbox::Get32(frame.bytes.data() + 16 + 76), 2u) << "DHCP";
}

TEST_F(QuorraKeys, EscapeCancelsOnEveryPage) {
    const struct {
        const char* name;
        int page;
        int field; // clicked before Escape; 0: the keyboard stays where the wizard put it
    } places[] = {{"login page, in the device ID", 0, IDC_LOGIN_ID},
                  {"network page, in an address field", 1, IDC_NETWORK_IP},
                  {"dynamic-DNS page, where the wizard puts the keyboard", 2, 0},
                  {"dynamic-DNS page, in the domain name", 2, IDC_DDNS_DOMAIN}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        programEnded = false;
        RunAsUser([&] {
            if (place.page >= 1)
                LogIn();
            if (place.page == 1) {
                ASSERT_TRUE(Choose(IDC_NETWORK_STATIC));
            }
            if (place.page == 2)
                OnToDynamicDns();
            if (place.field) {
                ASSERT_TRUE(ClickOn([&] { return Page(place.page); }, place.field));
            }
            const QRect shown = WizardPlace();
            user->Key(kEscape);
            EXPECT_TRUE(onscreen::Eventually([&] { return Gone(shown); }, kShowTime)) << "the wizard closes";
            EXPECT_TRUE(onscreen::Eventually([&] { return programEnded.load(); }, kShowTime));
        });
        EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());
    }
}

} // namespace
