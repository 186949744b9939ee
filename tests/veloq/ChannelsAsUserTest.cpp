// The tuner as a user drives it: the login, the Channels page and its scan take the one configured country
// (on a first run too, when the box has not named one yet), and the TV pane forgets digits typed before
// the channel is stepped up or down and shows a number the channel table lacks as unknown.
#include "UserFixture.h"

#include "app/Panes.h"
#include "app/Sources.h"
#include "dialogs/ChannelPage.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/win32/Profile.h"

#include <fstream>

namespace {

class VeloqChannels : public VeloqUserTest {
protected:
    // Live view starts on the tuner, with the test box's channels as the login's table, the last one
    // watched channel 2.
    void SetUp() override {
        VeloqUserTest::SetUp();
        const wchar_t* property = L".\\Setup\\property.ini";
        WritePrivateProfileStringW(L"Last Source", L"Source", L"2", property);
        WritePrivateProfileStringW(L"Channel", L"CountryID", L"49", property);
        const std::filesystem::path login = folder / "UserData" / "127.0.0.1";
        std::filesystem::create_directories(login);
        std::ofstream table(login / "table.tlb");
        const auto channels = testbox::LiveBoxChannels();
        table << "[Table Info]\nCount=" << channels.size() << "\n";
        for (std::size_t i = 0; i < channels.size(); ++i)
            table << "[C" << i << "]\nName=Channel " << channels[i].number << "\nId=" << channels[i].number
                  << "\nFreq=" << channels[i].frequency << "\nIs_fav=0\n";
        table.close();
        const std::wstring history = (login / "history.ini").wstring();
        WritePrivateProfileStringW(L"Channel Table", L"Table", (login / "table.tlb").wstring().c_str(),
                                   history.c_str());
        WritePrivateProfileStringW(L"Last Channel", L"channel", L"2", history.c_str());
    }
    static CWnd* TvPane() { return VeloqApp() ? VeloqApp()->m_pTvPane : nullptr; }
    std::wstring display() {
        return onscreen::OnUi([] { return VeloqApp()->m_pTvPane->DisplayText(); }).value_or(L"?");
    }
    void press(int key) { ASSERT_TRUE(ClickOn(TvPane, kFirstTvKey + key)); }
    bool displays(const std::wstring& text) {
        return onscreen::Eventually([&] { return display() == text; }, kShowTime);
    }
};

constexpr int kDigitZero = 9; // keys 1 to 9, then 0
constexpr int kEnter = 11;
constexpr int kUp = 14;

int digitKey(int digit) {
    return digit == 0 ? kDigitZero : digit - 1;
}

TEST_F(VeloqChannels, TheLoginThePageAndTheScanTakeTheConfiguredCountry) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        const auto logins = box.FramesOf(testbox::kLogin);
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.front().bytes[80], 49) << "the login's country";

        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto page = []() -> CWnd* {
            auto* sheet = dynamic_cast<CPropertySheet*>(onscreen::ShownWindow(L"Settings"));
            return sheet ? sheet->GetActivePage() : nullptr;
        };
        std::wstring shown;
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                shown = onscreen::OnUi([&] {
                            CWnd* p = page();
                            CWnd* combo = p ? p->GetDlgItem(IDC_CHN_COUNTRY) : nullptr;
                            return combo ? combo->GetWindowText() : std::wstring();
                        }).value_or(L"");
                return shown == L"Germany";
            },
            kShowTime))
            << "the Channels page shows " << QString::fromStdWString(shown).toStdString();
        ASSERT_TRUE(ClickOn(page, IDC_CHN_SCAN));
        ASSERT_TRUE(
            onscreen::Eventually([&] { return !box.FramesOf(testbox::kStartScan).empty(); }, kShowTime));
        EXPECT_EQ(box.FramesOf(testbox::kStartScan).front().bytes[16], 49) << "the scan's country";
        ASSERT_TRUE(ClickOn([] { return onscreen::ShownWindow(L"Settings"); }, IDCANCEL));
    });
}

TEST_F(VeloqChannels, TheTvPaneForgetsTypedDigitsOnAStepAndShowsAnUnknownNumber) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // The pane is asked for once the tuner is the source, as the user sees "TV" on the source button:
        // while the login still switches the source, the side pane shows nothing.
        ASSERT_TRUE(onscreen::Eventually(
            [] {
                return onscreen::OnUi([] { return SourceOfState(VeloqApp()->m_uiState) == kSourceTv; })
                    .value_or(false);
            },
            kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        ASSERT_TRUE(displays(L"2")) << "the last channel";
        press(digitKey(5));
        press(digitKey(0));
        EXPECT_TRUE(displays(L"50"));
        press(kUp);
        EXPECT_TRUE(displays(L"3")) << "up tunes the next channel";
        press(digitKey(2));
        press(digitKey(1));
        EXPECT_TRUE(displays(L"21")) << "what was typed before the step is gone";
        press(kEnter);
        EXPECT_TRUE(displays(L"21?")) << "a number the table lacks shows as unknown";
        press(digitKey(4));
        EXPECT_TRUE(displays(L"4")) << "and the digits typed start anew";
        press(kEnter);
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] { return VeloqApp()->m_session.curChannelIndex; }).value_or(-1) == 2;
            },
            kShowTime))
            << "channel 4 is tuned";
        EXPECT_TRUE(displays(L"4"));
    });
}

} // namespace
