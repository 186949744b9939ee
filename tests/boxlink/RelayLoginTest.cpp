// A login by device ID that finds no box on the LAN and reaches it through the relay servers: the sockets
// handed to the connection manager, the stages shown, the box's address kept, the direct fallback, and the
// mappings removed at disconnect.
#include "tests/boxlink/RelayRig.h"
#include "tests/support/fakes/FakeGateway.h"
#include "tests/support/fakes/TempFolder.h"

#include "boxlink/BoxClient.h"
#include "boxlink/BoxMessages.h"
#include "boxlink/relay/ServerRelayPath.h"
#include "boxlink/upnp/MyUPnP.h"
#include "config/AppConfig.h"
#include "platform/win32/Messages.h"

namespace {

using namespace relayscript;
using fakes::FakeGateway;
using fakes::FakeRelayBox;
using fakes::FakeRelayServers;

// What the windows were told, in order.
struct Window {
    Window()
        : hwnd(platform::CreateMessageWindow([this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
              if (m == WM_BOX_STATUS_TEXT)
                  texts.push_back(reinterpret_cast<const wchar_t*>(w));
              else if (m == WM_BOX_CONNECT_PROGRESS)
                  stages.push_back(static_cast<int>(w));
              else if (m == WM_BOX_LOGIN_FAILED) {
                  failures.push_back(static_cast<int>(w));
                  reports.push_back(RelayReport::Unpack(l));
              }
              return 0;
          })) {}
    ~Window() { DestroyWindow(hwnd); }
    HWND hwnd;
    std::vector<std::wstring> texts;
    std::vector<int> stages;
    std::vector<int> failures;
    std::vector<RelayReport> reports; // with each failure
};

// A listener on the box's address that takes the direct connections.
struct DirectBox {
    DirectBox() {
        for (int& l : listeners) {
            l = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            ::inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
            ::bind(l, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            ::listen(l, 4);
        }
    }
    ~DirectBox() {
        for (int l : listeners)
            ::close(l);
    }
    std::uint16_t port(int i) const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(listeners[i], reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int listeners[2];
};

class RelayLogin : public RelayTest {
protected:
    platform::NetEnvironment loginEnvironment(std::uint16_t serverPort) {
        platform::NetEnvironment env = environment(serverPort);
        env.lanSearchLocalPort = 0;
        env.lanSearchPort = static_cast<std::uint16_t>(base_ + 61); // nobody answers the LAN search
        return env;
    }
    // The same behind a router that maps: the fake gateway's search destinations and the PC's own address.
    platform::NetEnvironment routerEnvironment(const FakeGateway& gateway, std::uint16_t serverPort) {
        platform::NetEnvironment env = gateway.Environment();
        const platform::NetEnvironment relay = loginEnvironment(serverPort);
        env.relayServerPort = relay.relayServerPort;
        env.rendezvousPortBase = relay.rendezvousPortBase;
        env.lanSearchLocalPort = relay.lanSearchLocalPort;
        env.lanSearchPort = relay.lanSearchPort;
        return env;
    }
    bool login(KQ_TCP_BoxClient& client, Window& loginWindow) {
        return client.Login(loginWindow.hwnd, L"VQ12345", L"admin", L"secret", 0, 0, 0, 0, BOX_LOGIN_BY_ID,
                            0);
    }

    TempFolder folder_;
    KQ_AppConfig config_;
};

TEST_F(RelayLogin, RendezvousSocketsCarryTheLogin) {
    folder_.write("configure.ini", "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n");
    FakeGateway gateway;
    FakeRelayBox box({true, true, false, 0});
    FakeRelayServers servers({{goOn(), accepted(1)}}, {}, &box);
    platform::ScopedNetEnvironment scoped(routerEnvironment(gateway, servers.Port()));
    {
        Window main;
        Window loginWindow;
        KQ_TCP_BoxClient client;
        client.SetMainWindow(main.hwnd);
        client.SetRelayPath(std::make_unique<ServerRelayPath>(client.Link(), &config_));

        ASSERT_TRUE(login(client, loginWindow));
        EXPECT_EQ(client.Mode(), BOX_MODE_RELAY);
        EXPECT_EQ(config_.m_boxAddress, L"127.0.0.3");
        // The login request, on the control connection.
        EXPECT_TRUE(eventually([&] {
            const auto data = box.Received(0);
            return data.size() == 1 && data[0].size() >= 188;
        }));
        platform::PumpPending();
        EXPECT_EQ(main.stages, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(main.texts, (std::vector<std::wstring>{L"Searching Device...", L"Connecting to Server",
                                                         L"Verifying Device...", L"Connecting to Device",
                                                         L"Device is connected"}));
        EXPECT_TRUE(loginWindow.failures.empty());
        EXPECT_EQ(gateway.Mappings().size(), 2u);

        client.Disconnect(0);
        EXPECT_EQ(client.Mode(), BOX_MODE_NONE);
        // Removed on the gateway client's own thread, which the program's end joins.
        EXPECT_TRUE(eventually([&] { return gateway.Mappings().empty(); }, 10000));
        TheUPnP().Shutdown(3000);
    }
}

// A router that carries deletions out only once the PC has given up waiting for their answer. A new login
// right after a logout does not wait for the old login's deletions; those that land late never remove the
// new login's mappings; and the program's end removes what is left within its bound.
TEST_F(RelayLogin, ANewLoginRightAfterALogoutWaitsForNoDeletion) {
    folder_.write("configure.ini", "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n");
    FakeGateway::Options late;
    late.status = {{"POST DeletePortMapping", FakeGateway::kLate},
                   {"M-POST DeletePortMapping", FakeGateway::kLate}};
    FakeGateway gateway(late);
    FakeRelayBox box({true, true, false, 0});
    FakeRelayServers servers({{goOn(), accepted(1)}}, {}, &box);
    platform::ScopedNetEnvironment scoped(routerEnvironment(gateway, servers.Port()));
    // The two ports the last request announced.
    const auto announced = [&] {
        const fakes::RelayPacket last = servers.first->Requests().back();
        return std::set<std::pair<int, std::string>>{{static_cast<int>(last.portA), "TCP"},
                                                     {static_cast<int>(last.portB), "TCP"}};
    };
    Window main;
    Window loginWindow;
    KQ_TCP_BoxClient client;
    client.SetMainWindow(main.hwnd);
    client.SetRelayPath(std::make_unique<ServerRelayPath>(client.Link(), &config_));

    ASSERT_TRUE(login(client, loginWindow));
    const auto first = announced();
    ASSERT_EQ(gateway.Mappings(), first);
    client.Disconnect(0);
    ASSERT_TRUE(eventually([&] { return gateway.Unanswered() > 0; })) << "the first deletion is under way";

    ASSERT_TRUE(login(client, loginWindow)) << client.LoginState();
    EXPECT_GT(gateway.Unanswered(), 0) << "logged in while the router still held an old deletion";
    const auto second = announced();
    for (const auto& port : second)
        EXPECT_EQ(first.count(port), 0u) << "port " << port.first << " is still being removed";
    EXPECT_TRUE(eventually([&] { return gateway.Requests("DeletePortMapping").size() >= 4; }, 20000));
    EXPECT_TRUE(eventually([&] { return gateway.Unanswered() == 0; }, 20000)) << "the old deletions landed";
    EXPECT_EQ(gateway.Mappings(), second) << "the new login's mappings outlive the old deletions";

    // The program's end: the link ends, then the gateway client has its bound. Timed at real time: what the
    // threads do after the bound takes real time, which a sped-up clock would multiply.
    platform::SetTimeScale(1.0);
    testing::internal::CaptureStderr();
    const DWORD start = GetTickCount();
    client.Disconnect(0);
    TheUPnP().Shutdown(3000);
    const DWORD took = GetTickCount() - start;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 4000u);
    EXPECT_TRUE(TheUPnP().Mappings().empty());
    for (const auto& [port, protocol] : gateway.Mappings())
        EXPECT_NE(said.find("TCP port " + std::to_string(port)), std::string::npos) << said;
}

// A failed attempt is told (and the direct fallback tried) without waiting for the router to carry out the
// deletion of its mappings, which lands only after the PC has given up on it.
TEST_F(RelayLogin, AFailureIsToldBeforeTheRouterDeletesItsMappings) {
    folder_.write("configure.ini", "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n");
    FakeGateway::Options late;
    late.status = {{"POST DeletePortMapping", FakeGateway::kLate},
                   {"M-POST DeletePortMapping", FakeGateway::kLate}};
    FakeGateway gateway(late);
    FakeRelayBox box({});
    FakeRelayServers servers({{goOn(), accepted(0)}}, {}, &box);
    platform::NetEnvironment env = routerEnvironment(gateway, servers.Port());
    env.directControlPort = static_cast<std::uint16_t>(base_ + 62);
    env.directStreamPort = static_cast<std::uint16_t>(base_ + 63);
    platform::ScopedNetEnvironment scoped(env);
    Window main;
    Window loginWindow;
    KQ_TCP_BoxClient client;
    client.SetMainWindow(main.hwnd);
    client.SetRelayPath(std::make_unique<ServerRelayPath>(client.Link(), &config_));

    EXPECT_FALSE(login(client, loginWindow));
    EXPECT_EQ(gateway.Mappings().size(), 2u) << "told while the router still forwards both ports";
    platform::PumpPending();
    EXPECT_EQ(loginWindow.failures, std::vector<int>{1004});
    EXPECT_TRUE(eventually([&] { return gateway.Mappings().empty(); }, 20000)) << "then they go";
    TheUPnP().Shutdown(3000);
}

// A router without UPnP, and the box connects to the PC: both of its connections come to the PC's one
// listen port and carry the login, pair A the control connection and pair B the audio/video one.
TEST_F(RelayLogin, WithoutRouterTheBoxConnectsBothPairs) {
    folder_.write("configure.ini", "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n");
    FakeRelayBox box({false, false, true, static_cast<std::uint16_t>(base_ + 50)});
    FakeRelayServers servers({{goOn(), accepted(2)}}, {}, &box);
    platform::ScopedNetEnvironment scoped(loginEnvironment(servers.Port()));
    Window main;
    Window loginWindow;
    KQ_TCP_BoxClient client;
    client.SetMainWindow(main.hwnd);
    client.SetRelayPath(std::make_unique<ServerRelayPath>(client.Link(), &config_));

    ASSERT_TRUE(login(client, loginWindow)) << client.LoginState();
    EXPECT_EQ(client.Mode(), BOX_MODE_RELAY);
    EXPECT_TRUE(eventually([&] {
        const auto data = box.Received(0);
        return data.size() == 1 && data[0].size() >= 188;
    })) << "the login request, on pair A";
    EXPECT_EQ(box.Connections(1), 1);
    EXPECT_FALSE(box.Closed(1)) << "the PC keeps pair B for audio and video";
    client.Disconnect(0);
    EXPECT_TRUE(eventually([&] { return box.Closed(0) && box.Closed(1); }));
    platform::PumpPending();
    EXPECT_TRUE(loginWindow.failures.empty());
}

// Relay results: a failure is the login state, with the report of what the code does not tell (the server
// asked last, whether this PC's side was open); after the results that allow it, the box's address from the
// server is tried directly.
TEST_F(RelayLogin, FailuresAndTheDirectFallback) {
    folder_.write("configure.ini", "[IP1]\r\nip=127.0.0.1\r\n[IP2]\r\nip=127.0.0.2\r\n");
    struct Case {
        const char* name;
        fakes::FakeRelayServer::Script first;
        bool router; // one that forwards both ports
        bool directBox;
        bool loggedIn;
        int failure;
        RelayReport report;
    };
    const Case cases[] = {
        {"refused", {{state(4)}}, false, true, false, 1003, {1, false, false, false}},
        {"no path, the box is reached directly", {{goOn(), accepted(0)}}, false, true, true, 0, {}},
        {"no path, nor directly",
         {{goOn(), accepted(0)}},
         false,
         false,
         false,
         1004,
         {1, false, false, false}},
        {"no path although the router forwards both ports",
         {{goOn(), accepted(0)}},
         true,
         false,
         false,
         1004,
         {1, false, false, true}},
        {"probes fail, the box is reached directly", {{goOn(), accepted(1)}}, false, true, true, 0, {}},
    };
    for (const Case& c : cases) {
        FakeRelayBox box({});
        FakeRelayServers servers(c.first, {}, &box);
        std::optional<FakeGateway> gateway;
        std::optional<DirectBox> direct;
        platform::NetEnvironment env = loginEnvironment(servers.Port());
        if (c.router) {
            gateway.emplace();
            env = routerEnvironment(*gateway, servers.Port());
        }
        if (c.directBox) {
            direct.emplace();
            env.directControlPort = direct->port(0);
            env.directStreamPort = direct->port(1);
        } else {
            env.directControlPort = static_cast<std::uint16_t>(base_ + 62);
            env.directStreamPort = static_cast<std::uint16_t>(base_ + 63);
        }
        platform::ScopedNetEnvironment scoped(env);
        Window main;
        Window loginWindow;
        KQ_TCP_BoxClient client;
        client.SetMainWindow(main.hwnd);
        client.SetRelayPath(std::make_unique<ServerRelayPath>(client.Link(), &config_));
        EXPECT_EQ(login(client, loginWindow), c.loggedIn) << c.name;
        platform::PumpPending();
        if (c.loggedIn) {
            EXPECT_EQ(client.Mode(), BOX_MODE_RELAY) << c.name;
            EXPECT_TRUE(loginWindow.failures.empty()) << c.name;
        } else {
            EXPECT_EQ(client.LoginState(), static_cast<DWORD>(c.failure)) << c.name;
            EXPECT_EQ(loginWindow.failures, std::vector<int>{c.failure}) << c.name;
            EXPECT_EQ(loginWindow.reports, std::vector<RelayReport>{c.report}) << c.name;
        }
        client.Disconnect(0);
        if (gateway) { // the failed attempt's mappings go off the router on the gateway client's thread
            EXPECT_TRUE(eventually([&] { return gateway->Mappings().empty(); })) << c.name;
        }
        TheUPnP().Shutdown(3000);
    }
}

} // namespace
