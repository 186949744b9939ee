// A login by box ID that finds no box on the LAN and goes on through the relay servers, as a user makes it,
// and the error the user reads when the relay servers do not bring the box.
#include "UserFixture.h"

#include "tests/support/fakes/FakeRelay.h"

#include <fstream>

namespace {

using Reply = fakes::FakeRelayServer::Reply;

struct RelayCase {
    const char* name;
    std::string firstServer; // the name in configure.ini
    fakes::FakeRelayServer::Script first;
    const wchar_t* summary; // the code the summary line shows
    std::vector<const wchar_t*> says;
    std::vector<const wchar_t*> never;
};

// gtest names a case by this (its bytes would change the test's name from one run to the next).
void PrintTo(const RelayCase& c, std::ostream* out) {
    *out << c.name;
}

const Reply kGoOn{2, 0, false, "", ""};
const Reply kWait{262, 0, false, "", ""};
const Reply kRefused{4, 0, false, "", ""};

const RelayCase kCases[] = {
    // The first server keeps the PC waiting for the box until it moves on to the second, which refuses.
    {"TheSecondRefusesAfterTheFirstWaited",
     "127.0.0.1",
     {{kGoOn, kWait}},
     L"1003",
     {L"box ID", L"(second relay server)"},
     {L"(first relay server)", L"gave no address"}},
    // The first server's name is not found: the second is asked at once, and refuses.
    {"TheFirstNameIsNotFoundTheSecondRefuses",
     "relay.invalid",
     {{kRefused}},
     L"1003",
     {L"name of the first relay server gave no address", L"box ID", L"(second relay server)"},
     {L"(first relay server)"}},
};

class VeloqRelayLogin : public VeloqUserTest, public testing::WithParamInterface<RelayCase> {};

TEST_P(VeloqRelayLogin, TheErrorDetailSaysWhatHappenedAndWithWhichServer) {
    const RelayCase& c = GetParam();
    fakes::FakeRelayServers servers(c.first, {{kRefused}});
    std::ofstream(folder / "configure.ini", std::ios::app)
        << "[IP1]\r\nip=" << c.firstServer << "\r\n[IP2]\r\nip=127.0.0.2\r\n";
    platform::NetEnvironment env = box.Environment();
    env.relayServerPort = servers.Port();
    env.relayServerFallback.clear(); // as the program runs: no server built in
    env.connected = false;           // no router to map ports on
    platform::ScopedNetEnvironment relay(env);

    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_ID));
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("VQZ234ABCD"); // not the test box's: nobody answers on the LAN
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Type("guest");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_PASSWORD));
        user->Type("any");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));

        const auto text = [&](int id) {
            return onscreen::OnUi([&] {
                       CWnd* dialog = ErrorDialog();
                       return dialog ? dialog->GetDlgItem(id)->GetWindowText() : std::wstring();
                   })
                .value_or(std::wstring());
        };
        ASSERT_TRUE(ClickOn(ErrorDialog, IDC_ERR_MORE)) << "the error dialog shows";
        ASSERT_TRUE(onscreen::Eventually([&] { return !Place(ErrorDialog, IDC_ERR_DETAIL).isEmpty(); }))
            << "the detail shows";
        EXPECT_NE(text(IDC_ERR_SUMMARY).find(c.summary), std::wstring::npos) << text(IDC_ERR_SUMMARY);
        const std::wstring detail = text(IDC_ERR_DETAIL);
        for (const wchar_t* said : c.says)
            EXPECT_NE(detail.find(said), std::wstring::npos) << detail;
        for (const wchar_t* unsaid : c.never)
            EXPECT_EQ(detail.find(unsaid), std::wstring::npos) << detail;
        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return !onscreen::OnUi(ErrorDialog).value_or(nullptr); }));
    });
    EXPECT_EQ(servers.second->Requests().size(), 1u) << "the second server was asked";
}

INSTANTIATE_TEST_SUITE_P(Relay, VeloqRelayLogin, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RelayCase>& info) { return info.param.name; });

} // namespace
