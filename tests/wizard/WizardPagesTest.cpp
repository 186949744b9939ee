// The wizard's sheet driven offscreen against a wizard box on loopback: the login, each network mode, the
// network page's Finish, dynamic DNS, every failure message and every refused text (refused texts never
// reach the box); and the program's application object running it.
#include "WizardRig.h"

#include "tests/support/fakes/TempFolder.h"
#include "wizard/QuorraApp.h"
#include "wizard/QuorraText.h"
#include "wizard/WizardFrame.h"
#include "wizard/WizardTemplates.h"

#include "platform/mfc/App.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win32/Text.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testbox::WizardBox;
using testbox::WizardReply;

// Reads the file of the build's data folder whole, in binary mode so that its line ends stay as
// written.
std::string dataFile(const char* name) {
    std::ifstream in(std::filesystem::path(VELOQ_DATA_DIR) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A zero-padded field: the text runs from at to the first zero byte, e.g. "QRR100" at offset 16 of
// a network frame.
std::string padded(const testbox::Frame& f, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(f.data() + at));
}

// A counted field: the byte at at is the length and the characters follow it, e.g. counted(f, 16)
// reads f[16] characters from offset 17.
std::string counted(const testbox::Frame& f, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(f.data() + at + 1), f[at]);
}

// Presses the button and lets the UI thread run until the box link has answered what it started.
BOOL press(CWizardFrame& wizard, int button) {
    // PressButton only starts the request; without the pump the box's answer, the message and the
    // page change would not yet have happened when the test looks at them.
    const BOOL pressed = wizard.PressButton(button);
    EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return !wizard.Working(); }));
    return pressed;
}

// The program's folder with the wizard's files in the language of the test, and the box. Every message
// box is recorded and answered with OK.
class WizardFolderTest : public WizardTest {
protected:
    explicit WizardFolderTest(const char* language = "English") {
        folder.write("Quorra.ini", dataFile("Quorra.ini"));
        // Three providers, so the provider list of the dynamic-DNS page has three entries.
        folder.write("configure.ini", std::string("[Wizard]\r\nLanguage=") + language +
                                          "\r\n[ISP]\r\nCount=3\r\nISP_001=one.example\r\n"
                                          "ISP_002=two.example\r\nISP_003=three.example\r\n");
        // The toolkit is made ready before any window is made.
        platform::mfc::EnsureToolkit();
        // Every message box is replaced by this hook, so none waits for a click; messages and
        // captions grow together, so equal indexes belong to the same box.
        platform::mfc::SetMessageBoxHook(
            [this](HWND, const std::wstring& text, const std::wstring& caption, UINT) {
                messages.push_back(text);
                captions.push_back(caption);
                return IDOK;
            });
    }
    // The hook holds this, so it is removed before the fixture's vectors go.
    ~WizardFolderTest() override { platform::mfc::SetMessageBoxHook(nullptr); }

    static void type(CWnd& page, int id, const std::wstring& text) {
        // The text is set directly, without keystrokes, so that the page checks it only when a
        // button is pressed.
        page.GetDlgItem(id)->SetWindowText(text);
    }
    // The last message was the text of the key (which the file has).
    void expectMessage(const wchar_t* key) {
        // The expected text comes from the same file the wizard reads; insisting that it is not
        // empty keeps two empty texts from passing as equal.
        const std::wstring text = LoadQuorraString(key);
        ASSERT_FALSE(text.empty()) << platform::ToUtf8(key);
        ASSERT_FALSE(messages.empty()) << platform::ToUtf8(key);
        EXPECT_EQ(messages.back(), text);
        EXPECT_EQ(captions.back(), LoadQuorraString(L"IDS_WIZARD_TITLE"));
    }

    TempFolder folder;
    std::shared_ptr<fakes::FakeAddressService> addresses = MakeAddressService();
    WizardBox box;
    // Declared after box and addresses, from which it is made, so it is built after them and
    // destroyed before them.
    platform::ScopedNetEnvironment scoped{WizardEnvironment(box, addresses)};
    std::vector<std::wstring> messages, captions;
};

// With the link and the wizard's sheet made as the program makes them (modeless here, so that the test
// drives the sheet).
class WizardPagesTest : public WizardFolderTest {
protected:
    explicit WizardPagesTest(const char* language = "English") : WizardFolderTest(language) {
        // The wizard keeps a reference to the link; the members are declared link first, so the
        // wizard is destroyed first.
        link = std::make_unique<CBoxLink>();
        wizard = std::make_unique<CWizardFrame>(*link);
        // Made modeless, so that the test, not a modal loop, drives the sheet.
        wizard->Create();
    }
    // The window is destroyed before the objects behind it are freed.
    ~WizardPagesTest() override { wizard->DestroyWindow(); }

    void choose(int modeId) {
        CNetworkPage& page = wizard->NetworkPage();
        // Exactly one of the three mode buttons ends up checked; the click notification sent after
        // it is what the page reacts to, as a real click brings both.
        for (const int id : {IDC_NETWORK_DHCP, IDC_NETWORK_STATIC, IDC_NETWORK_PPPOE})
            static_cast<CButton*>(page.GetDlgItem(id))->SetCheck(id == modeId ? BST_CHECKED : BST_UNCHECKED);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(modeId, BN_CLICKED), 0);
    }
    void address(int id, DWORD value) {
        // The address's first part is the high byte: 0xC0A80132 reaches the frame as 192, 168, 1,
        // 50.
        static_cast<CIPAddressCtrl*>(wizard->NetworkPage().GetDlgItem(id))->SetAddress(value);
    }
    // Types the ID and password and presses Next.
    void logIn(const std::wstring& id = L"QRR100", const std::wstring& password = L"secret12") {
        type(wizard->LoginPage(), IDC_LOGIN_ID, id);
        type(wizard->LoginPage(), IDC_LOGIN_PASSWORD, password);
        press(*wizard, PSBTN_NEXT);
    }
    // The sheet hides itself when it finishes.
    bool finished() { return !wizard->IsWindowVisible(); }

    std::unique_ptr<CBoxLink> link;
    std::unique_ptr<CWizardFrame> wizard;
};

TEST_F(WizardPagesTest, LoginAsAdminMovesOnToTheNetwork) {
    logIn();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(wizard->GetActiveIndex(), 1);
    const std::vector<testbox::WizardFrame> logins = box.FramesOf(testbox::kSetupLogin);
    ASSERT_EQ(logins.size(), 1u);
    // "admin", enciphered, whatever the user typed: the page has no user name.
    EXPECT_EQ(logins[0].bytes[16], 5);
    EXPECT_EQ(testbox::Bytes(logins[0].bytes.begin() + 17, logins[0].bytes.begin() + 22),
              (testbox::Bytes{0xC0, 0xAA, 0x37, 0x7A, 0x78}));
    // Byte 33 holds the password's length: 8 for "secret12".
    EXPECT_EQ(logins[0].bytes[33], 8);
}

struct Refusal {
    const char* name;
    std::wstring id, password;
    // message is the key of the expected text.
    const wchar_t* message;  // nullptr: accepted
    std::wstring named = {}; // what the message names in place of its "%s"
};

// Makes gtest name a case by its name rather than by its bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class LoginRefusalTest : public WizardPagesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LoginRefusalTest, TextsTheBoxCannotTakeAreRefusedOnThePage) {
    const Refusal& r = GetParam();
    logIn(r.id, r.password);
    // An accepted case: the login goes out and its length byte equals the number of characters
    // typed, 17 for the password with the umlaut.
    if (!r.message) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(wizard->GetActiveIndex(), 1);
        ASSERT_EQ(box.FramesOf(testbox::kSetupLogin).size(), 1u);
        EXPECT_EQ(box.FramesOf(testbox::kSetupLogin)[0].bytes[33], r.password.size());
        return;
    }
    if (r.named.empty()) {
        expectMessage(r.message);
    } else {
        // The expected text is the file's text with its first "%s" replaced: for IdWithOmega, by
        // "\"Ω\" (U+03A9)".
        std::wstring text = LoadQuorraString(r.message);
        ASSERT_NE(text.find(L"%s"), std::wstring::npos);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), text.replace(text.find(L"%s"), 2, r.named));
    }
    EXPECT_EQ(wizard->GetActiveIndex(), 0);
    // A refused text stops the login before any search: the box sees neither a probe nor a frame.
    EXPECT_TRUE(box.Probes().empty());
    EXPECT_TRUE(box.Frames().empty());
}

// The euro sign passes and only Ω is named, so the check goes by the box's code page and not by
// ASCII.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoginRefusalTest,
    ::testing::Values(Refusal{"EmptyId", L"", L"secret12", L"IDS_ERR_ID_EMPTY"},
                      Refusal{"Id26", std::wstring(26, L'Q'), L"secret12", L"IDS_ERR_ID_LONG"},
                      Refusal{"Password18", L"QRR100", std::wstring(18, L'p'), L"IDS_ERR_PASSWORD_LONG"},
                      // A character outside the box's code page would reach it as '?'.
                      Refusal{"IdWithOmega", L"QRR1\u03A90", L"secret12", L"IDS_ERR_CHARACTER",
                              L"\"\u03A9\" (U+03A9)"},
                      Refusal{"PasswordWithEuroAndOmega", L"QRR100", L"\u20ACsecret\u03A9",
                              L"IDS_ERR_CHARACTER", L"\"\u03A9\" (U+03A9)"},
                      // 17 bytes in the ANSI code page (18 in UTF-8) fill the slot exactly.
                      Refusal{"Password17WithUmlaut", L"QRR100", L"geheimwörter12345", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardPagesTest, LoginFailuresKeepThePageWithTheirMessage) {
    // A result of 0 is the box refusing the login.
    box.Script(testbox::kSetupLogin, {{.result = 0}});
    logIn();
    expectMessage(L"IDS_MSG_LOGIN_REFUSED");
    EXPECT_EQ(wizard->GetActiveIndex(), 0);

    // A silent search finds no box: the same page stays with its own message.
    box.SetSearchAnswer(testbox::SearchAnswer::Silent);
    logIn();
    expectMessage(L"IDS_MSG_BOX_NOT_FOUND");
    EXPECT_EQ(wizard->GetActiveIndex(), 0);
    // One message for each attempt, no more.
    EXPECT_EQ(messages.size(), 2u);
}

struct ModeCase {
    const char* name;
    int radio;
    // fill sets the network page's fields, check reads the frame that Next sent.
    std::function<void(WizardPagesTest&)> fill;
    std::function<void(const testbox::Frame&)> check;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

// The using-declarations make protected helpers public so that the lambdas of the parameter list
// can call them; the casts there hold because the running fixture is this class.
class NetworkModeTest : public WizardPagesTest, public ::testing::WithParamInterface<ModeCase> {
public:
    using WizardFolderTest::type;
    using WizardPagesTest::address;
    CWizardFrame& sheet() { return *wizard; }
};

TEST_P(NetworkModeTest, NextSendsTheModeAndGoesOnToDynamicDns) {
    logIn();
    ASSERT_EQ(wizard->GetActiveIndex(), 1);
    choose(GetParam().radio);
    GetParam().fill(*this);
    press(*wizard, PSBTN_NEXT);
    expectMessage(L"IDS_MSG_NETWORK_DONE");
    EXPECT_EQ(wizard->GetActiveIndex(), 2);
    const std::vector<testbox::WizardFrame> network = box.FramesOf(testbox::kSetNetwork);
    ASSERT_EQ(network.size(), 1u);
    // The frame repeats the login: ID at 16, user at 16 + 25, password at 16 + 42, so the ID field
    // has 25 bytes (26 are refused) and the user field 17.
    EXPECT_EQ(padded(network[0].bytes, 16), "QRR100");
    EXPECT_EQ(padded(network[0].bytes, 16 + 25), "admin");
    EXPECT_EQ(padded(network[0].bytes, 16 + 42), "secret12");
    GetParam().check(network[0].bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NetworkModeTest,
    ::testing::Values(
        ModeCase{"Dhcp", IDC_NETWORK_DHCP, [](WizardPagesTest&) {},
                 [](const testbox::Frame& f) { EXPECT_EQ(testbox::Get32(f.data() + 16 + 76), 2u); }},
        ModeCase{"Static", IDC_NETWORK_STATIC,
                 [](WizardPagesTest& t) {
                     auto& n = static_cast<NetworkModeTest&>(t);
                     // Each address is written as a number, high byte first; the check expects the
                     // four of them as sixteen bytes in the order IP, mask, gateway, DNS.
                     n.address(IDC_NETWORK_IP, 0xC0A80132);
                     n.address(IDC_NETWORK_MASK, 0xFFFFFF00);
                     n.address(IDC_NETWORK_GATEWAY, 0xC0A80101);
                     n.address(IDC_NETWORK_DNS, 0x08080404);
                 },
                 [](const testbox::Frame& f) {
                     // The mode word at 16 + 76 is 2 for DHCP, 1 for static and 0 for PPPoE.
                     EXPECT_EQ(testbox::Get32(f.data() + 16 + 76), 1u);
                     EXPECT_EQ(
                         testbox::Bytes(f.begin() + 16 + 144, f.begin() + 16 + 160),
                         (testbox::Bytes{192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 4, 4}));
                 }},
        ModeCase{"Pppoe", IDC_NETWORK_PPPOE,
                 [](WizardPagesTest& t) {
                     auto& n = static_cast<NetworkModeTest&>(t);
                     n.type(n.sheet().NetworkPage(), IDC_NETWORK_ACCOUNT, L"user@isp.example");
                     // Thirty characters fill the password field without a terminator, so the
                     // check reads exactly 30 bytes at 16 + 110; 31 are refused further down.
                     n.type(n.sheet().NetworkPage(), IDC_NETWORK_PPPOE_PASSWORD, std::wstring(30, L'p'));
                 },
                 [](const testbox::Frame& f) {
                     EXPECT_EQ(testbox::Get32(f.data() + 16 + 76), 0u);
                     EXPECT_EQ(padded(f, 16 + 80), "user@isp.example");
                     EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 16 + 110), 30),
                               std::string(30, 'p'));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Right after the login neither the static fields nor the PPPoE fields are enabled.
TEST_F(WizardPagesTest, OnlyTheFieldsOfTheChosenModeAreEnabled) {
    logIn();
    CNetworkPage& page = wizard->NetworkPage();
    const auto enabled = [&](int id) { return page.GetDlgItem(id)->IsWindowEnabled() != FALSE; };
    EXPECT_FALSE(enabled(IDC_NETWORK_IP));
    EXPECT_FALSE(enabled(IDC_NETWORK_ACCOUNT));
    choose(IDC_NETWORK_STATIC);
    EXPECT_TRUE(enabled(IDC_NETWORK_DNS));
    EXPECT_FALSE(enabled(IDC_NETWORK_PPPOE_PASSWORD));
    choose(IDC_NETWORK_PPPOE);
    EXPECT_FALSE(enabled(IDC_NETWORK_GATEWAY));
    EXPECT_TRUE(enabled(IDC_NETWORK_ACCOUNT));
}

TEST_F(WizardPagesTest, NetworkTextsThatCannotBeSentAreRefused) {
    logIn();
    choose(IDC_NETWORK_STATIC);
    const int fields[] = {IDC_NETWORK_IP, IDC_NETWORK_MASK, IDC_NETWORK_GATEWAY, IDC_NETWORK_DNS};
    const wchar_t* keys[] = {L"IDS_ERR_IP_ADDRESS", L"IDS_ERR_SUBNET_MASK", L"IDS_ERR_GATEWAY",
                             L"IDS_ERR_DNS"};
    // Each round fills all four fields with the same valid address and clears only one, so each
    // message can come only from the cleared field.
    for (int blank = 0; blank < 4; ++blank) {
        for (int i = 0; i < 4; ++i)
            address(fields[i], 0x0A000001);
        static_cast<CIPAddressCtrl*>(wizard->NetworkPage().GetDlgItem(fields[blank]))->ClearAddress();
        press(*wizard, PSBTN_NEXT);
        expectMessage(keys[blank]);
    }
    choose(IDC_NETWORK_PPPOE);
    type(wizard->NetworkPage(), IDC_NETWORK_ACCOUNT, std::wstring(31, L'a'));
    // Finish checks the page as Next does.
    press(*wizard, PSBTN_FINISH);
    expectMessage(L"IDS_ERR_PPPOE_ACCOUNT_LONG");
    type(wizard->NetworkPage(), IDC_NETWORK_ACCOUNT, L"user");
    type(wizard->NetworkPage(), IDC_NETWORK_PPPOE_PASSWORD, std::wstring(31, L'p'));
    press(*wizard, PSBTN_NEXT);
    expectMessage(L"IDS_ERR_PPPOE_PASSWORD_LONG");
    // Four address messages and two PPPoE ones.
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_EQ(wizard->GetActiveIndex(), 1);
    EXPECT_FALSE(finished());
    EXPECT_TRUE(box.FramesOf(testbox::kSetNetwork).empty());
}

TEST_F(WizardPagesTest, NetworkSettingsTheBoxDidNotTakeKeepThePage) {
    // The box refuses the network settings: both Next and Finish keep the page, and no dynamic-DNS
    // frame follows.
    box.Script(testbox::kSetNetwork, {{.result = 0}});
    logIn();
    press(*wizard, PSBTN_NEXT);
    expectMessage(L"IDS_MSG_NETWORK_FAILED");
    EXPECT_EQ(wizard->GetActiveIndex(), 1);
    press(*wizard, PSBTN_FINISH);
    expectMessage(L"IDS_MSG_NETWORK_FAILED");
    EXPECT_FALSE(finished());
    EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());
}

TEST_F(WizardPagesTest, NetworkFinishSwitchesDynamicDnsOffAndEnds) {
    // Both rounds use the same sheet, which Finish hid: it is put back on its first page and
    // shown, and the box's frames pile up across the rounds.
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        box.Script(testbox::kSetDdns, {{.result = taken ? 1u : 0u}});
        wizard->SetActivePage(0);
        wizard->ShowWindow(SW_SHOW);
        logIn();
        ASSERT_EQ(wizard->GetActiveIndex(), 1);
        press(*wizard, PSBTN_FINISH);
        ASSERT_FALSE(messages.empty());
        // One message: the network text and the dynamic-DNS text joined by CR LF.
        EXPECT_EQ(messages.back(),
                  LoadQuorraString(L"IDS_MSG_NETWORK_DONE") + L"\r\n" +
                      LoadQuorraString(taken ? L"IDS_MSG_DDNS_OFF" : L"IDS_MSG_DDNS_OFF_FAILED"));
        EXPECT_TRUE(finished());
        const testbox::Frame ddns = box.FramesOf(testbox::kSetDdns).back().bytes;
        // The word at 176 is 0 for switched off; the provider word at 12 still holds 1, the first
        // provider.
        EXPECT_EQ(testbox::Get32(ddns.data() + 176), 0u);
        EXPECT_EQ(testbox::Get32(ddns.data() + 12), 1u);
    }
    // Network settings, then dynamic DNS off, each time.
    std::vector<std::uint32_t> commands;
    // Login frames are left out, so only the order of the settings is compared.
    for (const testbox::WizardFrame& f : box.Frames())
        if (f.command != testbox::kSetupLogin)
            commands.push_back(f.command);
    EXPECT_EQ(commands,
              (std::vector<std::uint32_t>{testbox::kSetNetwork, testbox::kSetDdns, testbox::kSetNetwork,
                                          testbox::kSetDdns, testbox::kSetDdns}));
}

TEST_F(WizardPagesTest, DynamicDnsFinishSendsTheProvidersNumberAndEnds) {
    logIn();
    press(*wizard, PSBTN_NEXT);
    ASSERT_EQ(wizard->GetActiveIndex(), 2);
    CDynamicDNSPage& page = wizard->DynamicDnsPage();
    auto* providers = static_cast<CComboBox*>(page.GetDlgItem(IDC_DDNS_PROVIDER));
    // One entry for each provider that configure.ini lists, with the first one chosen.
    ASSERT_EQ(providers->GetCount(), 3);
    EXPECT_EQ(providers->GetCurSel(), 0);
    providers->SetCurSel(1);
    type(page, IDC_DDNS_DOMAIN, L"mybox.two.example");
    // Thirty-two characters fill the user field exactly; 33 are refused further down.
    type(page, IDC_DDNS_USER, std::wstring(32, L'u'));
    type(page, IDC_DDNS_PASSWORD, L"ddns-pass");
    press(*wizard, PSBTN_FINISH);
    expectMessage(L"IDS_MSG_DDNS_DONE");
    EXPECT_TRUE(finished());
    const std::vector<testbox::WizardFrame> ddns = box.FramesOf(testbox::kSetDdns);
    ASSERT_EQ(ddns.size(), 1u);
    const testbox::Frame& f = ddns[0].bytes;
    // The list's index 1 reaches the box as 2: providers are counted from 1.
    EXPECT_EQ(testbox::Get32(f.data() + 12), 2u); // the second provider of the list
    EXPECT_EQ(counted(f, 16), "mybox.two.example");
    // Counted fields in a row: the domain at 16 (1 + 64 bytes), so the user starts at 81 (1 + 32)
    // and the password at 114.
    EXPECT_EQ(counted(f, 81), std::string(32, 'u'));
    EXPECT_EQ(counted(f, 114), "ddns-pass");
    EXPECT_EQ(testbox::Get32(f.data() + 176), 1u);
}

TEST_F(WizardPagesTest, DynamicDnsRefusalsAndFailureKeepThePage) {
    logIn();
    press(*wizard, PSBTN_NEXT);
    CDynamicDNSPage& page = wizard->DynamicDnsPage();
    const struct {
        int id;
        std::size_t slot;
        const wchar_t* key;
    } fields[] = {{IDC_DDNS_DOMAIN, 64, L"IDS_ERR_DOMAIN_LONG"},
                  {IDC_DDNS_USER, 32, L"IDS_ERR_DDNS_USER_LONG"},
                  {IDC_DDNS_PASSWORD, 32, L"IDS_ERR_DDNS_PASSWORD_LONG"}};
    for (const auto& field : fields) {
        // One character past the field is refused, then exactly the field's length is typed, so
        // the next round reaches the next field's check; afterwards all three fields are full and
        // accepted.
        type(page, field.id, std::wstring(field.slot + 1, L'x'));
        press(*wizard, PSBTN_FINISH);
        expectMessage(field.key);
        type(page, field.id, std::wstring(field.slot, L'x'));
    }
    EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());

    // With every text accepted, the box's refusal is what is left to keep the page.
    box.Script(testbox::kSetDdns, {{.result = 0}});
    press(*wizard, PSBTN_FINISH);
    expectMessage(L"IDS_MSG_DDNS_FAILED");
    EXPECT_FALSE(finished());
    EXPECT_EQ(wizard->GetActiveIndex(), 2);
}

// A box that does not answer is told apart from one that refuses (the refusals are above): each page
// keeps its place with the message of the missing answer.
struct Unanswered {
    const char* name;
    std::uint32_t command;
    // Runs from the login page up to and including the press that sends the command.
    std::function<void(WizardPagesTest&)> reach; // from the login page to the press that sends
    const wchar_t* key;
};

void PrintTo(const Unanswered& u, std::ostream* os) {
    *os << u.name;
}

class UnansweredTest : public WizardPagesTest, public ::testing::WithParamInterface<Unanswered> {
public:
    using WizardPagesTest::logIn;
    CWizardFrame& sheet() { return *wizard; }
};

TEST_P(UnansweredTest, ARequestWithoutAnswerIsToldApartFromARefusal) {
    const Unanswered& u = GetParam();
    // answer = false makes the box stay silent for that command.
    box.Script(u.command, {{.answer = false}});
    u.reach(*this);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), LoadQuorraString(u.key));
    EXPECT_FALSE(finished());
    // The wizard gives up only after its second attempt.
    EXPECT_EQ(box.FramesOf(u.command).size(), 2u); // both attempts went out
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UnansweredTest,
    ::testing::Values(Unanswered{"Login", testbox::kSetupLogin,
                                 [](WizardPagesTest& t) { static_cast<UnansweredTest&>(t).logIn(); },
                                 L"IDS_MSG_LOGIN_NO_ANSWER"},
                      Unanswered{"Network", testbox::kSetNetwork,
                                 [](WizardPagesTest& t) {
                                     auto& u = static_cast<UnansweredTest&>(t);
                                     u.logIn();
                                     press(u.sheet(), PSBTN_NEXT);
                                 },
                                 L"IDS_MSG_NETWORK_NO_ANSWER"},
                      Unanswered{"DynamicDns", testbox::kSetDdns,
                                 [](WizardPagesTest& t) {
                                     auto& u = static_cast<UnansweredTest&>(t);
                                     u.logIn();
                                     press(u.sheet(), PSBTN_NEXT);
                                     // The three fields are set directly; the provider stays on
                                     // the first one.
                                     for (const auto& [id, text] :
                                          {std::pair{IDC_DDNS_DOMAIN, L"mybox.one.example"},
                                           std::pair{IDC_DDNS_USER, L"jane"},
                                           std::pair{IDC_DDNS_PASSWORD, L"ddns-pass"}})
                                         u.sheet().DynamicDnsPage().GetDlgItem(id)->SetWindowText(text);
                                     press(u.sheet(), PSBTN_FINISH);
                                 },
                                 L"IDS_MSG_DDNS_NO_ANSWER"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardPagesTest, NetworkFinishTellsADynamicDnsSwitchOffWithoutAnswer) {
    box.Script(testbox::kSetDdns, {{.answer = false}});
    logIn();
    press(*wizard, PSBTN_FINISH);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), LoadQuorraString(L"IDS_MSG_NETWORK_DONE") + L"\r\n" +
                                   LoadQuorraString(L"IDS_MSG_DDNS_OFF_NO_ANSWER"));
    // The network settings were taken before the silent switch-off, so the sheet still finishes.
    EXPECT_TRUE(finished()); // the network settings stand
}

// Without a provider to choose, an empty page switches dynamic DNS off.
TEST_F(WizardPagesTest, DynamicDnsWithoutProvidersSwitchesItOff) {
    // Rewritten without providers after the sheet was made; the empty list below shows the
    // providers are read when the page is reached, not when the sheet is made.
    folder.write("configure.ini", "[Wizard]\r\nLanguage=English\r\n");
    logIn();
    press(*wizard, PSBTN_NEXT);
    ASSERT_EQ(static_cast<CComboBox*>(wizard->DynamicDnsPage().GetDlgItem(IDC_DDNS_PROVIDER))->GetCount(), 0);
    // Empty fields with no provider to choose switch dynamic DNS off rather than being refused.
    press(*wizard, PSBTN_FINISH);
    expectMessage(L"IDS_MSG_DDNS_OFF");
    EXPECT_TRUE(finished());
    const std::vector<testbox::WizardFrame> ddns = box.FramesOf(testbox::kSetDdns);
    ASSERT_EQ(ddns.size(), 1u);
    EXPECT_EQ(testbox::Get32(ddns[0].bytes.data() + 176), 0u);
}

class GermanWizardTest : public WizardPagesTest {
protected:
    GermanWizardTest() : WizardPagesTest("Deutsch") {}
};

TEST_F(GermanWizardTest, PagesAndMessagesInTheChosenLanguage) {
    EXPECT_EQ(wizard->GetWindowText(), L"Quorra - Netzwerkeinrichtung der Box");
    EXPECT_EQ(wizard->LoginPage().GetDlgItem(IDC_PAGE_TITLE)->GetWindowText(), L"Anmeldung an der Box");
    EXPECT_EQ(wizard->GetDlgItem(ID_WIZNEXT)->GetWindowText(), L"&Weiter >");
    // An empty device ID gives the ID message, in German.
    logIn(L"");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"Geben Sie die Geräte-ID der Box ein.");
}

// The program's application object: the link made at start, the wizard run modally until it finishes,
// the link deleted at the end, which says goodbye to the box.
TEST_F(WizardFolderTest, TheProgramSetsTheBoxFromItsPages) {
    bool ran = false;
    // Stands in for the modal run: it receives the sheet, plays the user on it and returns what
    // the modal run would return.
    platform::mfc::SetModalHook([&](CDialog& dialog) {
        auto& wizard = dynamic_cast<CWizardFrame&>(dialog);
        type(wizard.LoginPage(), IDC_LOGIN_ID, L"QRR100");
        type(wizard.LoginPage(), IDC_LOGIN_PASSWORD, L"secret12");
        press(wizard, PSBTN_NEXT);
        press(wizard, PSBTN_NEXT); // DHCP
        type(wizard.DynamicDnsPage(), IDC_DDNS_DOMAIN, L"mybox.one.example");
        type(wizard.DynamicDnsPage(), IDC_DDNS_USER, L"jane");
        type(wizard.DynamicDnsPage(), IDC_DDNS_PASSWORD, L"ddns-pass");
        ran = press(wizard, PSBTN_FINISH) != FALSE;
        return INT_PTR{IDCANCEL}; // the sheet ended itself with Finish
    });
    {
        CQuorraApp app;
        // With InitInstance returning FALSE, MFC starts no message loop: the program ends once the
        // wizard returns.
        EXPECT_FALSE(app.InitInstance()); // the wizard is the whole program
        platform::mfc::SetModalHook(nullptr);
        EXPECT_TRUE(ran);
        // No goodbye yet: it goes out when ExitInstance deletes the link.
        EXPECT_TRUE(box.FramesOf(testbox::kSetupClose).empty());
        app.ExitInstance();
    }
    std::vector<std::uint32_t> commands;
    for (const testbox::WizardFrame& f : box.Frames())
        commands.push_back(f.command);
    // In the order sent, ending with the two goodbye frames that ExitInstance brings.
    EXPECT_EQ(commands,
              (std::vector<std::uint32_t>{testbox::kSetupLogin, testbox::kSetNetwork, testbox::kSetDdns,
                                          testbox::kSetupClose, testbox::kSetupClose}));
    EXPECT_EQ(counted(box.FramesOf(testbox::kSetDdns)[0].bytes, 16), "mybox.one.example");
    // The two success messages, and nothing else.
    EXPECT_EQ(messages, (std::vector<std::wstring>{LoadQuorraString(L"IDS_MSG_NETWORK_DONE"),
                                                   LoadQuorraString(L"IDS_MSG_DDNS_DONE")}));
}

} // namespace
