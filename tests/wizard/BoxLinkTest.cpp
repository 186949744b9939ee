// The wizard's box link against wizard boxes on loopback: finding the box on the LAN and at its factory
// address with the temporary address through the fake address service, keeping and replacing the
// connection, and the commands' replies (whole, split, short, late, refused, missing) and a box that
// closes the connection.
#include "WizardRig.h"

#include "tests/support/fakes/Loopback.h"
#include "wizard/BoxLink.h"

#include "platform/win32/Text.h"

#include <atomic>
#include <optional>
#include <thread>

namespace {

using testbox::SearchAnswer;
using testbox::WizardBox;
using testbox::WizardReply;

// Copies the bytes one for one into a string, so a probe's payload can be compared with a string
// literal.
std::string text(const testbox::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads the 32-bit value that starts at byte offset at of the frame. The tests use 16 + 76, which
// holds 2 after SendDhcpMode and 1 after SendStaticMode.
DWORD u32At(const testbox::Frame& frame, std::size_t at) {
    return testbox::Get32(frame.data() + at);
}

// Every environment built with WizardEnvironment is given this one fake address service. Tests
// then read its Adds, Deletes and Holds to see what the link did with the temporary address.
class BoxLinkTest : public WizardTest {
protected:
    std::shared_ptr<fakes::FakeAddressService> addresses = MakeAddressService();
};

// One way for the link to learn the LAN's broadcast address. Each test instance supplies exactly
// one of them.
struct LanWay {
    const char* name;
    bool fromAdapterTable; // the broadcast address from the adapter table's first address, else the LAN's
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const LanWay& w, std::ostream* os) {
    *os << w.name;
}

class LanSearchTest : public BoxLinkTest, public ::testing::WithParamInterface<LanWay> {};

TEST_P(LanSearchTest, FindsTheBoxBySenderWithoutATemporaryAddress) {
    // The box hears the probe on one address and answers from its own, as a box on a LAN hears the
    // subnet's broadcast.
    WizardBox box({.address = "127.0.0.2", .searchAddress = "127.0.0.255"});
    platform::NetEnvironment env = WizardEnvironment(box, addresses);
    if (GetParam().fromAdapterTable) {
        env.directedBroadcast.clear();
        env.adapters = std::vector<platform::Adapter>{
            {"lo-test", 1, platform::kAdapterEthernet, {{Ip("127.0.0.9"), Ip("255.255.255.0")}}, 0}};
    } else {
        env.directedBroadcast.clear();
        // With no adapters listed, lanBroadcast is the only source left.
        env.adapters = std::vector<platform::Adapter>{};
        env.lanBroadcast = "127.0.0.255";
    }
    // Installs env for the rest of this test's scope.
    platform::ScopedNetEnvironment scoped(env);

    CBoxLink link;
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    EXPECT_EQ(link.BoxAddress(), L"127.0.0.2");
    // The LAN search found the box, so no temporary address was ever added.
    EXPECT_TRUE(addresses->Adds().empty());
    const std::vector<testbox::WizardProbe> probes = box.Probes();
    ASSERT_EQ(probes.size(), 1u);
    // The LAN probe's payload is the device id followed by "aaaa", 10 bytes in all.
    EXPECT_EQ(text(probes[0].bytes), "QRR100aaaa");
    ASSERT_EQ(box.FramesOf(testbox::kSetupLogin).size(), 1u);

    ASSERT_TRUE(link.SendDhcpMode(NET_MODE_DHCP));
    const std::vector<testbox::WizardFrame> network = box.FramesOf(testbox::kSetNetwork);
    ASSERT_EQ(network.size(), 1u);
    // Connection 1 is the one opened for the login, so the command reused it.
    EXPECT_EQ(network[0].connection, 1);
    // Inside the network frame the device id starts at offset 16 and the password at 16 + 42. Both
    // are read as NUL-terminated strings.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(network[0].bytes.data() + 16)), "QRR100");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(network[0].bytes.data() + 16 + 42)), "secret12");
    EXPECT_EQ(u32At(network[0].bytes, 16 + 76), 2u);
}

// Uses each LanWay's name as the instance name.
INSTANTIATE_TEST_SUITE_P(Ways, LanSearchTest,
                         ::testing::Values(LanWay{"AdapterTable", true}, LanWay{"LanBroadcast", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxLinkTest, ReachesABoxAtItsFactoryAddressFromTheTemporaryAddress) {
    WizardBox box({.address = kFactoryBox});
    platform::NetEnvironment env = WizardEnvironment(box, addresses);
    // The LAN probe goes nowhere, so the link has to fall back to the factory address.
    env.directedBroadcast = "127.0.0.1"; // nobody hears the LAN probe there
    platform::ScopedNetEnvironment scoped(env);

    // Held by unique_ptr so the link can be destroyed partway through, to watch its cleanup.
    auto link = std::make_unique<CBoxLink>();
    ASSERT_EQ(link->Login(L"QRR100", L"admin", L"secret12"), 1);
    EXPECT_EQ(link->BoxAddress(), L"127.0.0.100");
    const std::vector<fakes::FakeAddressService::Add> adds = addresses->Adds();
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].address, Ip(kTemporaryPc));
    EXPECT_EQ(adds[0].mask, Ip("255.255.255.0"));
    EXPECT_EQ(adds[0].index, kBoxAdapterIndex); // the last Ethernet adapter
    const std::vector<testbox::WizardProbe> probes = box.Probes();
    ASSERT_EQ(probes.size(), 1u);
    // The factory probe is the same 10 bytes zero-padded to 30. It must come from the temporary
    // address, not from the PC's usual one.
    testbox::Bytes factory(30, 0);
    const std::string probe = "QRR100aaaa";
    std::copy(probe.begin(), probe.end(), factory.begin());
    EXPECT_EQ(probes[0].bytes, factory);
    EXPECT_EQ(probes[0].from, kTemporaryPc);
    ASSERT_EQ(box.FramesOf(testbox::kSetupLogin).size(), 1u);

    // The address stays for the connection, and goes with the link, which says goodbye first.
    ASSERT_TRUE(link->SendDhcpMode(NET_MODE_DHCP));
    EXPECT_TRUE(addresses->Deletes().empty());
    EXPECT_TRUE(addresses->Holds(Ip(kTemporaryPc)));
    // Destroying the link removes the one address it added.
    link.reset();
    EXPECT_EQ(addresses->Deletes().size(), 1u);
    EXPECT_FALSE(addresses->Holds(Ip(kTemporaryPc)));
    // The close frame arrives on the box's side after the link has gone, so the test polls for it.
    ASSERT_TRUE(WaitReal([&] { return !box.FramesOf(testbox::kSetupClose).empty(); }));
    // The expected close frame is all zeros except byte 0 = 12 and the 32-bit value 0xFDFD2002 at
    // offset 8.
    testbox::Frame close{};
    close[0] = 12;
    testbox::Put32(close.data() + 8, 0xFDFD2002);
    EXPECT_EQ(box.FramesOf(testbox::kSetupClose)[0].bytes, close);
}

// login is Login's expected return value. probes is the number of probes the box records. deletes
// is the number of address deletes expected while the link is still alive.
struct FactoryCase {
    const char* name;
    std::function<void(fakes::FakeAddressService&, WizardBox&)> arrange;
    int login;
    std::size_t probes;
    std::size_t deletes;
    bool addressLeftAfterwards; // after the link is gone
};

void PrintTo(const FactoryCase& c, std::ostream* os) {
    *os << c.name;
}

class FactorySearchTest : public BoxLinkTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactorySearchTest, TemporaryAddressLivesAsLongAsItServes) {
    const FactoryCase& c = GetParam();
    WizardBox box({.address = kFactoryBox});
    platform::NetEnvironment env = WizardEnvironment(box, addresses);
    env.directedBroadcast = "127.0.0.1";
    platform::ScopedNetEnvironment scoped(env);
    // Arranged before the link exists, so the first Login already meets the condition.
    c.arrange(*addresses, box);
    {
        CBoxLink link;
        EXPECT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), c.login);
        EXPECT_EQ(box.Probes().size(), c.probes);
        // Inside the block the link is still alive, so any delete counted here happened during
        // Login itself.
        EXPECT_EQ(addresses->Deletes().size(), c.deletes);
    }
    // Same count after destruction: the link's destructor deletes nothing more in any of these
    // cases.
    EXPECT_EQ(addresses->Deletes().size(), c.deletes);
    EXPECT_EQ(addresses->Holds(Ip(kTemporaryPc)), c.addressLeftAfterwards);
}

// The address on the box's adapter before the wizard starts, and the add answering that it is there.
std::function<void(fakes::FakeAddressService&, WizardBox&)> alreadyPresent(DWORD answer) {
    // The address is seeded by calling the base class's AddAddress by qualified name, so the
    // fake's own AddAddress is not the one run. SetAddResult then makes the link's later add fail
    // with answer.
    return [answer](fakes::FakeAddressService& a, WizardBox&) {
        ULONG context = 0;
        a.MemoryAddressService::AddAddress(Ip(kTemporaryPc), Ip("255.255.255.0"), kBoxAdapterIndex, context);
        a.SetAddResult(answer);
    };
}

// NoRightToAdd deletes nothing because its add failed. In the two Present cases the add error is
// read as "already there": login succeeds, nothing is deleted, and the address stays after the
// link is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactorySearchTest,
    ::testing::Values(
        FactoryCase{"NeverListed", [](auto& a, auto&) { a.SetAddressAppears(false); }, -1, 0, 1, false},
        FactoryCase{"SilentBox", [](auto&, auto& b) { b.SetSearchAnswer(SearchAnswer::Silent); }, -1, 2, 1,
                    false},
        FactoryCase{"AnotherBox", [](auto&, auto& b) { b.SetSearchAnswer(SearchAnswer::Other); }, -1, 2, 1,
                    false},
        FactoryCase{"NoRightToAdd", [](auto& a, auto&) { a.SetAddResult(ERROR_ACCESS_DENIED); }, -1, 0, 0,
                    false},
        FactoryCase{"PresentDupDomainName", alreadyPresent(ERROR_DUP_DOMAINNAME), 1, 1, 0, true},
        FactoryCase{"PresentObjectExists", alreadyPresent(ERROR_OBJECT_ALREADY_EXISTS), 1, 1, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxLinkTest, SearchRepliesThatAreNotTheBoxsDoNotMatch) {
    // Each answer gets a fresh box and environment, so probe and connection counts start at zero.
    for (const SearchAnswer answer : {SearchAnswer::Other, SearchAnswer::Short}) {
        WizardBox box;
        box.SetSearchAnswer(answer);
        platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
        CBoxLink link;
        EXPECT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), -1);
        // Two probes, then failure. A reply that does not match never leads to a connection.
        EXPECT_EQ(box.Probes().size(), 2u);
        EXPECT_EQ(box.Connections(), 0);
    }
}

TEST_F(BoxLinkTest, SettingsGoToTheBoxTheyWereTypedFor) {
    WizardBox a({.deviceId = "QRRAAA", .address = "127.0.0.2"});
    // B shares A's search and control ports, so only the address can tell the two boxes apart.
    WizardBox b({.deviceId = "QRRBBB",
                 .address = "127.0.0.3",
                 .searchPort = a.SearchPort(),
                 .controlPort = a.ControlPort()});
    platform::ScopedNetEnvironment scoped(WizardEnvironment(a, addresses));
    // The LAN's broadcast reaches whichever box the login looks for.
    const auto loginTo = [&](CBoxLink& link, WizardBox& box) {
        // Re-points the environment so the LAN's broadcast reaches the box being logged in to.
        platform::SetNetEnvironment(WizardEnvironment(box, addresses));
        return link.Login(platform::FromUtf8(box.DeviceId()), L"admin", L"secret12");
    };
    CBoxLink link;
    ASSERT_EQ(loginTo(link, a), 1);
    // The second login to the same box goes out on connection 1; no new connection is opened.
    ASSERT_EQ(loginTo(link, a), 1); // the same box: its connection is kept
    EXPECT_EQ(a.Connections(), 1);
    ASSERT_EQ(a.FramesOf(testbox::kSetupLogin).size(), 2u);
    EXPECT_EQ(a.FramesOf(testbox::kSetupLogin)[1].connection, 1);

    ASSERT_EQ(loginTo(link, b), 1); // another box: a connection of its own
    EXPECT_EQ(b.Connections(), 1);
    // Moving to B closes A's connection. That close reaches A asynchronously, so the test polls
    // for it.
    EXPECT_TRUE(WaitReal([&] { return a.OpenConnections() == 0; }));

    // Returning to A opens A's second connection. The settings go there carrying A's device id,
    // and B receives none.
    ASSERT_EQ(loginTo(link, a), 1); // and back: A again, not B's connection
    EXPECT_EQ(a.Connections(), 2);
    ASSERT_TRUE(link.SendDhcpMode(NET_MODE_DHCP));
    ASSERT_EQ(a.FramesOf(testbox::kSetNetwork).size(), 1u);
    EXPECT_EQ(a.FramesOf(testbox::kSetNetwork)[0].connection, 2);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(a.FramesOf(testbox::kSetNetwork)[0].bytes.data() + 16)),
        "QRRAAA");
    EXPECT_TRUE(b.FramesOf(testbox::kSetNetwork).empty());
}

// sent is the expected result of SendDhcpMode. frames is the number of network frames the box
// receives. failure is the expected LastFailure.
struct ReplyCase {
    const char* name;
    std::vector<WizardReply> replies;
    bool sent;
    std::size_t frames; // of the command at the box
    CBoxLink::Failure failure = CBoxLink::Failure::None;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandReplyTest : public BoxLinkTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CommandReplyTest, AWholeReplyWithResultOneWithinTwoAttempts) {
    const ReplyCase& c = GetParam();
    WizardBox box;
    box.Script(testbox::kSetNetwork, c.replies);
    platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
    CBoxLink link;
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    EXPECT_EQ(link.SendDhcpMode(NET_MODE_DHCP), c.sent);
    EXPECT_EQ(link.LastFailure(), c.failure);
    EXPECT_EQ(box.FramesOf(testbox::kSetNetwork).size(), c.frames);
    // None of these reply cases drops the connection.
    EXPECT_TRUE(link.IsConnected());
}

// A reply cut short fails its attempt even when it already holds the result (length 100). When it
// stops before the result word (length 14) it counts as NoAnswer rather than Refused.
// SplitAcrossWrites delivers one reply in pieces cut at 5, 14 and 100, with 300 ms between writes.
INSTANTIATE_TEST_SUITE_P(
    Replies, CommandReplyTest,
    ::testing::Values(
        ReplyCase{"ResultOne", {{}}, true, 1},
        ReplyCase{"OtherResultTwice", {{.result = 0}}, false, 2, CBoxLink::Failure::Refused},
        ReplyCase{"OtherResultThenOne", {{.result = 7}, {}}, true, 2},
        ReplyCase{"SplitAcrossWrites", {{.cuts = {5, 14, 100}, .gapMs = 300}}, true, 1},
        ReplyCase{"ShortWithResultThenWhole", {{.length = 100}, {}}, true, 2},
        ReplyCase{"ShortBeforeTheResultWord", {{.length = 14}}, false, 2, CBoxLink::Failure::NoAnswer},
        ReplyCase{"NoReply", {{.answer = false}}, false, 2, CBoxLink::Failure::NoAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel from another thread ends the link's call in whichever wait it is, long before the wait's own end,
// and leaves no temporary address behind. The clock runs at real speed here: each of these waits has two
// seconds or more to go when Cancel comes.
struct CancelCase {
    const char* name;
    std::function<void(fakes::FakeAddressService&, WizardBox&)> arrange;
    // The test polls this to know the call is inside the wait under test before it cancels.
    std::function<bool(fakes::FakeAddressService&, WizardBox&)> reached; // the wait has begun
    bool loggedInFirst;                                                  // then the call is a command
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelTest : public BoxLinkTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, EndsTheCallInItsWait) {
    const CancelCase& c = GetParam();
    // Real-speed clock, so each wait still has seconds to run when Cancel arrives.
    platform::SetTimeScale(1.0);
    WizardBox box;
    platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
    c.arrange(*addresses, box);
    CBoxLink link;
    if (c.loggedInFirst) {
        ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    }
    // Set by the calling thread and polled by the main thread, so it has to be atomic.
    std::atomic<bool> returned{false};
    std::thread call([&] {
        if (c.loggedInFirst)
            EXPECT_FALSE(link.SendDhcpMode(NET_MODE_DHCP));
        else
            EXPECT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), -1);
        returned = true;
    });
    // Cancel only after the call has reached its wait, so the test covers ending that wait and not
    // a call that had not started.
    EXPECT_TRUE(WaitReal([&] { return c.reached(*addresses, box); }));
    link.Cancel();
    // One second is far less than the two or more seconds each wait still had left.
    EXPECT_TRUE(WaitReal([&] { return returned.load(); }, std::chrono::milliseconds(1000)));
    call.join();
    EXPECT_TRUE(link.Cancelled());
    if (c.loggedInFirst) {
        EXPECT_EQ(link.LastFailure(), CBoxLink::Failure::Cancelled);
    }
    EXPECT_FALSE(addresses->Holds(Ip(kTemporaryPc)));
    // Every add made during the cancelled call has a matching delete.
    EXPECT_EQ(addresses->Deletes().size(), addresses->Adds().size());
    // Every later call fails at once.
    EXPECT_FALSE(link.SendDhcpMode(NET_MODE_DHCP));
}

// Each case's reached marks its wait: the first probe heard, the add recorded with the address
// never listed, the temporary address held, and a network frame the box never answers.
INSTANTIATE_TEST_SUITE_P(
    Waits, CancelTest,
    ::testing::Values(
        CancelCase{"LanSearch", [](auto&, auto& b) { b.SetSearchAnswer(SearchAnswer::Silent); },
                   [](auto&, auto& b) { return !b.Probes().empty(); }, false},
        CancelCase{"TemporaryAddressNeverListed",
                   [](auto& a, auto& b) {
                       b.SetSearchAnswer(SearchAnswer::Silent);
                       a.SetAddressAppears(false);
                   },
                   [](auto& a, auto&) { return !a.Adds().empty(); }, false},
        CancelCase{"FactorySearch", [](auto&, auto& b) { b.SetSearchAnswer(SearchAnswer::Silent); },
                   [](auto& a, auto&) { return a.Holds(Ip(kTemporaryPc)); }, false},
        CancelCase{"Reply", [](auto&, auto& b) { b.Script(testbox::kSetNetwork, {{.answer = false}}); },
                   [](auto&, auto& b) { return !b.FramesOf(testbox::kSetNetwork).empty(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxLinkTest, ALateReplyIsNeverTakenForTheNextCommand) {
    WizardBox box;
    // Both network replies come after the wait: the first answers the second attempt, the second is
    // still on its way when the command returns.
    box.Script(testbox::kSetNetwork, {{.delayMs = 2500}});
    box.Script(testbox::kSetDdns, {{.answer = false}});
    platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
    CBoxLink link;
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    ASSERT_TRUE(link.SendDhcpMode(NET_MODE_DHCP));
    // Three writes in all: the login reply and both network replies.
    ASSERT_TRUE(WaitReal([&] { return box.WritesDone() == 3; })); // login reply, both network replies
    // Gives the second, late reply time to reach the link's socket before the next command.
    Sleep(200);
    // The DDNS command gets no answer of its own. It must fail after two frames, and must not
    // accept the leftover network reply.
    EXPECT_FALSE(link.SendDdnsSettings(L"mybox.example.net", L"u", L"p", 0, 1));
    EXPECT_EQ(box.FramesOf(testbox::kSetDdns).size(), 2u);
}

TEST_F(BoxLinkTest, AConnectionTheBoxClosedIsNotReused) {
    WizardBox box;
    // The box closes the connection in place of answering the network command.
    box.Script(testbox::kSetNetwork, {{.close = true}});
    platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
    CBoxLink link;
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    EXPECT_FALSE(link.SendDhcpMode(NET_MODE_DHCP));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.SendDdnsSettings(L"", L"", L"", 0, 0)); // nothing to send it on
    EXPECT_TRUE(box.FramesOf(testbox::kSetDdns).empty());

    // Logging in again opens a fresh connection, and the login goes out on it.
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    EXPECT_EQ(box.Connections(), 2);
    EXPECT_EQ(box.FramesOf(testbox::kSetupLogin).back().connection, 2);
}

TEST_F(BoxLinkTest, StaticAddressesThatAreNotDottedQuadsAreNeverSent) {
    WizardBox box;
    platform::ScopedNetEnvironment scoped(WizardEnvironment(box, addresses));
    CBoxLink link;
    ASSERT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), 1);
    // Each of them would reach the box as 255.255.255.255 or as a wrong address.
    for (const wchar_t* bad : {L"", L"192.168.1", L"192.168.1.300", L"192.168.1.5x", L"any"}) {
        // Each bad value is tried once as the address and once as the DNS server. Neither try may
        // send a frame.
        EXPECT_FALSE(
            link.SendStaticMode(NET_MODE_STATIC, bad, L"255.255.255.0", L"192.168.1.1", L"192.168.1.1"));
        EXPECT_FALSE(
            link.SendStaticMode(NET_MODE_STATIC, L"192.168.1.50", L"255.255.255.0", L"192.168.1.1", bad));
    }
    EXPECT_TRUE(box.FramesOf(testbox::kSetNetwork).empty());

    ASSERT_TRUE(
        link.SendStaticMode(NET_MODE_STATIC, L"192.168.1.50", L"255.255.255.0", L"192.168.1.1", L"8.8.4.4"));
    const std::vector<testbox::WizardFrame> network = box.FramesOf(testbox::kSetNetwork);
    ASSERT_EQ(network.size(), 1u);
    const testbox::Frame& f = network[0].bytes;
    // Mode word 1 for static, where DHCP sends 2.
    EXPECT_EQ(u32At(f, 16 + 76), 1u);
    // Offsets 16 + 144 to 16 + 160 hold address, mask, gateway and DNS server, four bytes each in
    // the order typed.
    EXPECT_EQ(testbox::Bytes(f.begin() + 16 + 144, f.begin() + 16 + 160),
              (testbox::Bytes{192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 4, 4}));
}

// A listener whose queue is full, so that a connect to it is never answered; its port, or nothing when
// this machine's stack answers such connects anyway.
class FullListener {
public:
    // Binds loopback with port 0 so the system picks the port, listens with backlog 0 and never
    // accepts. Three non-blocking connects then fill the queue.
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 0);
        port_ = fakes::boundPort(listener_);
        a.sin_port = htons(port_);
        for (int i = 0; i < 3; ++i) {
            const SOCKET s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(s);
        }
        // A fourth connect that does not become writable within 300 ms shows the queue is full and
        // connects to this port go unanswered.
        const SOCKET probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        full_ = platform::WaitWritable(probe, 300) == 0;
        fillers_.push_back(probe);
    }
    // Closes the filler sockets and the probe before the listener.
    ~FullListener() {
        for (SOCKET s : fillers_)
            closesocket(s);
        closesocket(listener_);
    }
    // No port when the probe connect was answered, so callers can skip.
    std::optional<std::uint16_t> Port() const { return full_ ? std::optional(port_) : std::nullopt; }

private:
    SOCKET listener_;
    std::vector<SOCKET> fillers_;
    std::uint16_t port_ = 0;
    bool full_ = false;
};

// The control port points at the full listener, so the link's connect to the box is never
// answered.
TEST_F(BoxLinkTest, AConnectThatIsNeverAnsweredEndsTheLogin) {
    WizardBox box;
    const FullListener full;
    // The test cannot hold on this machine without an unanswered connect.
    if (!full.Port())
        GTEST_SKIP() << "connects to a full listener are answered here";
    platform::NetEnvironment env = WizardEnvironment(box, addresses);
    env.wizardControlPort = *full.Port();
    platform::ScopedNetEnvironment scoped(env);
    CBoxLink link;
    const DWORD start = GetTickCount();
    EXPECT_EQ(link.Login(L"QRR100", L"admin", L"secret12"), -1);
    // Bounded by the link (a few seconds), not by the system's connect time-out of minutes.
    EXPECT_LT(GetTickCount() - start, 60000u);
    // A failed connect leaves the link without a connection.
    EXPECT_FALSE(link.IsConnected());
}

} // namespace
