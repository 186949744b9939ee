// The login pane with the program's box connection manager against the test box on 127.0.0.1.
#include "AppFixture.h"

#include "app/ProgramBoxClient.h"
#include "app/Templates.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Profile.h"
#include "tests/support/testbox/TestBox.h"

namespace {

// The message codes under which the test box records the frames it receives; FramesOf looks frames
// up by these values.
constexpr std::uint32_t kLogin = 0xFDFD2001;
constexpr std::uint32_t kLogout = 0xFDFD2002;
constexpr std::uint32_t kSetPicture = 0xFDFD2018;

class BoxLoginTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Replaces the fixture's box factory, so each start() builds the program's own
        // ProgramBoxClient from the configuration, and that client talks to the test box.
        boxFactory = [](KQ_AppConfig& config) { return std::make_unique<ProgramBoxClient>(config); };
    }
    void loginByAddress() {
        pressLoginByAddress(L"admin");
        // This only proves that the login ended within 20 s, whether it succeeded or failed, so
        // each test checks the resulting state itself.
        ASSERT_TRUE(platform::mfc::PumpUiUntil([this] { return state() != UI_STATE_LOGIN; }, 20000));
    }
    testbox::TestBox testBox;
    // testBox is declared first, so it is built before this member reads its environment, because
    // members are initialised in declaration order.
    platform::ScopedNetEnvironment environment{testBox.Environment()};
};

TEST_F(BoxLoginTest, AnAddressLoginGoesLiveAndTheLogoutReachesTheBox) {
    start();
    loginByAddress();
    EXPECT_EQ(state(), UI_STATE_CV_PLAY);
    EXPECT_TRUE(login().IsLoggedIn());
    EXPECT_TRUE(playerCalled(L"StartLive"));
    const auto logins = testBox.FramesOf(kLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].checksumOk);
    EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return !testBox.FramesOf(kSetPicture).empty(); }, 10000));
    EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return testBox.StreamConnections() == 1; }, 10000));
    login().OnLoginButton();
    EXPECT_EQ(state(), UI_STATE_INIT);
    // The logout must reach the box as three frames within 10 s.
    EXPECT_TRUE(platform::mfc::PumpUiUntil([&] { return testBox.FramesOf(kLogout).size() == 3; }, 10000));
}

TEST_F(BoxLoginTest, TheLoginCarriesTheCountryAndItsTvSystem) {
    // The country the box confirmed last; one that no row of the table has (7, or none stored) gives way
    // to the configured country ([Channel] CountryID, here Switzerland).
    const struct {
        int stored;
        int sent;
        int system;
    } cases[] = {{44, 44, 1}, {86, 86, 2}, {1, 1, 3}, {7, 41, 0}, {-1, 41, 0}};
    for (const auto& c : cases) {
        start();
        // A null value makes WritePrivateProfileStringW delete the key, which is how the -1 case
        // leaves no stored country.
        WritePrivateProfileStringW(L"Country", L"value",
                                   c.stored < 0 ? nullptr : std::to_wstring(c.stored).c_str(),
                                   L".\\Setup\\property.ini");
        app->m_config.m_countryId = 41;
        loginByAddress();
        const auto logins = testBox.FramesOf(kLogin);
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.back().bytes[80], c.sent) << c.stored;
        EXPECT_EQ(logins.back().bytes[81], c.system) << c.stored;
        login().OnLoginButton();
        // Each case stops the app, so the next start() begins afresh with the newly stored
        // country.
        stop();
    }
}

TEST_F(BoxLoginTest, ARefusedLoginShowsTheBoxsRefusal) {
    testbox::Reply refusal;
    refusal.value = 5;
    // The box answers the login with value 5. The pane must then show exactly one modal dialog,
    // template 190, start no live view, and leave the login button enabled for another attempt.
    testBox.Script(kLogin, refusal);
    start();
    loginByAddress();
    EXPECT_EQ(state(), UI_STATE_INIT);
    EXPECT_FALSE(login().IsLoggedIn());
    ASSERT_EQ(modal, std::vector<int>{190});
    EXPECT_FALSE(playerCalled(L"StartLive"));
    EXPECT_TRUE(login().LoginButton().IsWindowEnabled());
}

} // namespace
