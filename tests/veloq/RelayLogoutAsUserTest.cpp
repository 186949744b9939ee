// A user who reached the box through the relay server (no box on the LAN; the router forwards two ports)
// logs out while the router has stopped answering deletions, logs in again at once, then closes the
// program: the window answers all the while, the new login does not wait for the old deletions, and the
// program ends within its bound, leaving the mappings the router would not remove (and saying so).
#include "UserFixture.h"

#include "tests/boxlink/RelayRig.h"
#include "tests/support/fakes/FakeGateway.h"

#include <chrono>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// The router maps ports and answers every query, but never answers a deletion.
fakes::FakeGateway::Options stuckDeletions() {
    fakes::FakeGateway::Options options;
    options.status = {{"POST DeletePortMapping", fakes::FakeGateway::kHang},
                      {"M-POST DeletePortMapping", fakes::FakeGateway::kHang}};
    return options;
}

class VeloqRelayLogout : public VeloqUserTest {
protected:
    void SetUp() override {
        VeloqUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        box.SetLanAnswer(testbox::LanAnswer::Silent); // no box on the LAN: the relay path
        std::ofstream(folder / "configure.ini") << "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n";
        // The server's accepted reply sends the PC to the box's two ports (state 1: the PC connects).
        relayscript::Reply accepted = relayscript::state(1);
        accepted.accept = 1;
        accepted.address = "127.0.0.1";
        accepted.portA = box.DirectControlPort();
        accepted.portB = box.DirectStreamPort();
        servers = std::make_unique<fakes::FakeRelayServers>(
            fakes::FakeRelayServer::Script{{relayscript::goOn(), accepted}},
            fakes::FakeRelayServer::Script{});
        platform::NetEnvironment env = gateway.Environment();
        const platform::NetEnvironment boxEnv = box.Environment();
        env.lanSearchPort = boxEnv.lanSearchPort;
        env.lanSearchLocalPort = boxEnv.lanSearchLocalPort;
        env.relayServerPort = servers->Port();
        const int base = freePortBase();
        env.rendezvousPortBase = base;
        env.rendezvousListenPort = static_cast<std::uint16_t>(base + 50);
        relayEnvironment.emplace(env);
    }

    // The login by the box's ID as a user makes it.
    void LogInById() {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_ID));
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_ID));
        user->Type("ABC234XYZ9");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Type("guest");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_PASSWORD));
        user->Type("any");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
    }

    fakes::FakeGateway gateway{stuckDeletions()};
    std::unique_ptr<fakes::FakeRelayServers> servers;
    std::optional<platform::ScopedNetEnvironment> relayEnvironment;
};

TEST_F(VeloqRelayLogout, ANewLoginWaitsForNoDeletionAndTheProgramEndsInTime) {
    Clock::time_point closed{};
    testing::internal::CaptureStderr();
    RunAsUser([&] {
        LogInById();
        ASSERT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view through the relay's connections";
        ASSERT_EQ(gateway.Mappings().size(), 2u) << "the router forwards the two rendezvous ports";

        // Logout: the login pane's button.
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_RIGHT));
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        ASSERT_TRUE(onscreen::Eventually([&] { return !gateway.Requests("DeletePortMapping").empty(); }))
            << "the removal of the mappings is under way";
        EXPECT_TRUE(onscreen::OnUi([] { return true; }, 1000).has_value())
            << "the window answers while the router does not";
        EXPECT_TRUE(onscreen::Eventually([&] { return !ShowsColourBars(user->Grab(VideoArea())); }))
            << "the picture is gone with the logout";

        // Login again at once: the pane keeps the box ID, the user and the password.
        const Clock::time_point again = Clock::now();
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        ASSERT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view again";
        const auto toPicture = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - again);
        RecordProperty("SecondLoginToPictureMs", static_cast<int>(toPicture.count()));
        EXPECT_GT(gateway.Unanswered(), 0) << "the picture came while the router still held an old deletion ("
                                           << toPicture.count() << " ms)";
        EXPECT_EQ(gateway.Mappings().size(), 4u) << "the old two, never removed, and the new login's two";

        const QRect close = Place(Main, IDC_BTN_CLOSE);
        ASSERT_FALSE(close.isEmpty());
        closed = Clock::now();
        user->Click(close.center());
    });
    const auto took = Clock::now() - closed;
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(closed, Clock::time_point{});
    // Three seconds for the router, and the rest of the program's end.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(gateway.Mappings().size(), 4u) << "what the router would not remove is left";
    EXPECT_NE(said.find("the router still forwards TCP port"), std::string::npos) << said;
}

} // namespace
