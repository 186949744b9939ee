// A login by box ID that finds no box on the LAN and goes on through the relay servers, as a user makes it.
#include "UserFixture.h"

#include "tests/support/fakes/FakeRelay.h"

#include <fstream>

namespace {

using VeloqRelayLogin = VeloqUserTest;
using Reply = fakes::FakeRelayServer::Reply;

// The first server keeps the PC waiting for the box until it moves on to the second server, which refuses
// the box ID: the error's detail must not name the first server for it (the code alone does not tell the
// server, so the detail names none).
TEST_F(VeloqRelayLogin, TheErrorDetailNamesNoServerTheCodeDidNotComeFrom) {
    const Reply goOn{2, 0, false, "", ""};
    const Reply wait{262, 0, false, "", ""};
    const Reply refused{4, 0, false, "", ""};
    fakes::FakeRelayServers servers({{goOn, wait}}, {{refused}});
    std::ofstream(folder / "configure.ini", std::ios::app)
        << "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n";
    platform::NetEnvironment env = box.Environment();
    env.relayServerPort = servers.Port();
    env.connected = false; // no router to map ports on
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

        const auto errorDialog = [] { return onscreen::ShownWindow(L"Error Information"); };
        const auto text = [&](int id) {
            return onscreen::OnUi([&] {
                       CWnd* dialog = errorDialog();
                       return dialog ? dialog->GetDlgItem(id)->GetWindowText() : std::wstring();
                   })
                .value_or(std::wstring());
        };
        ASSERT_TRUE(ClickOn(errorDialog, IDC_ERR_MORE)) << "the error dialog shows";
        EXPECT_NE(text(IDC_ERR_SUMMARY).find(L"1003"), std::wstring::npos) << "refused by the second server";
        const std::wstring detail = text(IDC_ERR_DETAIL);
        EXPECT_NE(detail.find(L"box ID"), std::wstring::npos);
        EXPECT_EQ(detail.find(L"first relay server"), std::wstring::npos);
        EXPECT_EQ(detail.find(L"second relay server"), std::wstring::npos);
        ASSERT_TRUE(ClickOn(errorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return !onscreen::OnUi(errorDialog).value_or(nullptr); }));
    });
    EXPECT_EQ(servers.second->Requests().size(), 1u);
}

} // namespace
