/*
 * Checks how KQ_UI_ErrorInfoDlg turns an error code into texts. First its static mapping from code
 * to summary and detail language keys, and the %d substitution of FormatSummary. Then the dialog
 * itself, through the fixture: open() runs DoModal under a modal hook that copies the visible
 * texts, optionally acts on the live dialog, and ends it with IDOK. The later tests cover the
 * texts per code and language, the relay details built from a RelayReport, and the More button's
 * collapse and expand.
 */
#include "AppFixture.h"

#include "app/ErrorInfoDlg.h"
#include "app/Templates.h"

namespace {

// Codes 1 to 10 have their own summary key. 0, 11, 1000, 1014 and an unlisted HRESULT-like value
// fall back to KQ_S_AV_INSIDE_ERROR with no detail. Only the relay codes shown (1001, 1004, 1006,
// 1011, 1013) also get a detail key, which is named after the code.
TEST(ErrorKeysTest, EveryCodeHasItsSummaryAndDetailKeys) {
    struct Case {
        int code;
        const wchar_t* summary;
        const wchar_t* detail;
    };
    const Case cases[] = {
        {1, L"KQ_S_LOGIN_ERR_1", L""},
        {9, L"KQ_S_LOGIN_ERR_9", L""},
        {0, L"KQ_S_AV_INSIDE_ERROR", L""},
        {10, L"KQ_S_LOGIN_ERR_10", L""},
        {11, L"KQ_S_AV_INSIDE_ERROR", L""},
        {1000, L"KQ_S_AV_INSIDE_ERROR", L""},
        {1001, L"KQ_S_LOGIN_ERR_SERVER_FAIL", L"KQ_S_LOGIN_ERR_1001"},
        {1006, L"KQ_S_LOGIN_ERR_BOX_NOT_FOUND", L"KQ_S_LOGIN_ERR_1006"},
        {1011, L"KQ_S_LOGIN_ERR_SN_ERROR", L"KQ_S_LOGIN_ERR_1011"},
        {1004, L"KQ_S_LOGIN_ERR_UPNP_FAIL", L"KQ_S_LOGIN_ERR_1004"},
        {1013, L"KQ_S_LOGIN_ERR_LINK_FAIL", L"KQ_S_LOGIN_ERR_1013"},
        {1014, L"KQ_S_AV_INSIDE_ERROR", L""},
        {static_cast<int>(0x8004022Bu), L"KQ_SAV_E_CREATEFILE", L""},
        {static_cast<int>(0x80040238u), L"KQ_S_AV_AV_FILTER_CONNECT_FAILED", L""},
        {static_cast<int>(0x80040239u), L"KQ_S_AV_INSIDE_ERROR", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KQ_UI_ErrorInfoDlg::SummaryKey(c.code), c.summary) << c.code;
        // An empty detail key means the code has no detail text.
        EXPECT_EQ(KQ_UI_ErrorInfoDlg::DetailKey(c.code), c.detail) << c.code;
    }
    // The code goes in place of %d; the text is never a format string of its own.
    EXPECT_EQ(KQ_UI_ErrorInfoDlg::FormatSummary(L"failed (%d)", 1009), L"failed (1009)");
    // Specifiers other than %d come out as plain text and %% becomes one percent sign, so a
    // language text can never make the formatter read arguments it was not given.
    EXPECT_EQ(KQ_UI_ErrorInfoDlg::FormatSummary(L"%s %x %n 100%%", 1009), L"%s %x %n 100%");
    EXPECT_EQ(KQ_UI_ErrorInfoDlg::FormatSummary(L"no code", 1009), L"no code");
    // The result is capped: 300 characters in give 255 out.
    EXPECT_EQ(KQ_UI_ErrorInfoDlg::FormatSummary(std::wstring(300, L'a'), 1).size(), 255u);
}

class ErrorDialogTest : public AppFixture {
protected:
    struct Seen {
        std::wstring summary;
        std::wstring detail;
        bool more;
        std::wstring okText;
    };
    Seen open(int code, const std::function<void(KQ_UI_ErrorInfoDlg&)>& also = {},
              const RelayReport& report = {}) {
        Seen seen;
        // The hook runs instead of the real modal loop. It reads the summary, detail, More state
        // and OK caption, lets `also` act on the still-open dialog, then returns IDOK as if the
        // user had pressed it.
        platform::mfc::SetModalHook([&](CDialog& d) {
            auto& dialog = static_cast<KQ_UI_ErrorInfoDlg&>(d);
            seen = {
                d.GetDlgItem(IDC_ERR_SUMMARY)->GetWindowText(), d.GetDlgItem(IDC_ERR_DETAIL)->GetWindowText(),
                d.GetDlgItem(IDC_ERR_MORE)->IsWindowEnabled() != FALSE, d.GetDlgItem(IDOK)->GetWindowText()};
            if (also)
                also(dialog);
            return INT_PTR{IDOK};
        });
        // `seen` is filled inside the hook, so it is complete once DoModal returns.
        KQ_UI_ErrorInfoDlg(nullptr, code, report).DoModal();
        return seen;
    }
};

TEST_F(ErrorDialogTest, TextsPerCode) {
    // Adds an OK text to the fixture's language file so that the OK button's caption can be
    // checked.
    temp.write("Setup/Language.ini", std::string(kLanguage) + "[KQ_S_SET_OK]\r\nEnglish=OK\r\n");
    const Seen link = open(1009);
    EXPECT_EQ(link.summary, L"Link failed (1009)");
    EXPECT_EQ(link.detail, L"No link\r\nsecond server");
    EXPECT_TRUE(link.more);
    EXPECT_EQ(link.okText, L"OK");
    const Seen server = open(1001); // a text without %d shows unchanged
    EXPECT_EQ(server.summary, L"Server failed");
    // Code 5 has a summary but no detail, so More stays disabled.
    const Seen five = open(5);
    EXPECT_EQ(five.summary, L"Five");
    EXPECT_FALSE(five.more);
    const Seen other = open(0);
    EXPECT_EQ(other.summary, L"Inside");
    EXPECT_FALSE(other.more);
    g_languageIndex = 1; // "Kein Link %d%%": the percent sign of the language's text survives
    EXPECT_EQ(open(1005).summary, L"Kein Link 1005%");
    // This is restored so that later tests read the first language again.
    g_languageIndex = 0;
}

// A relay code's detail says what happened and with which server, from what the box link reported beside
// the code (the code alone names neither), in the program's own texts.
TEST_F(ErrorDialogTest, RelayDetailsSayWhatHappenedAndWithWhichServer) {
    useProgramLanguageFile();
    const wchar_t* const first = L"(first relay server)";
    const wchar_t* const second = L"(second relay server)";
    const wchar_t* const upnp = L"Switch UPnP on";
    struct Case {
        const char* name;
        int code;
        RelayReport report;
        // `says` lists fragments the detail must contain and `never` those it must not. For
        // example, a refusal reported by the first server must name the first server and not the
        // second.
        std::vector<const wchar_t*> says;
        std::vector<const wchar_t*> never;
    };
    const Case cases[] = {
        {"neither answered", 1001, {2, false, false, false}, {L"Neither relay server"}, {first, second}},
        {"neither name gave an address",
         1001,
         {0, true, true, false},
         {L"first relay server gave no address", L"second relay server gave no address", L"Neither"},
         {first, second}},
        {"the second never answered",
         1002,
         {2, false, false, false},
         {L"the second relay server did not answer"},
         {L"does not know", first, second}},
        {"refused by the second", 1003, {2, false, false, false}, {L"box ID", second}, {first}},
        {"refused by the first", 1003, {1, false, false, false}, {L"box ID", first}, {second}},
        {"the first name passed over, refused by the second",
         1003,
         {2, true, false, false},
         {L"first relay server gave no address", second},
         {first}},
        {"no path although this PC's side was open",
         1004,
         {2, false, false, true},
         {L"found no way", L"side was open", second},
         {upnp, first}},
        {"no path, the router forwarded nothing", 1004, {1, false, false, false}, {upnp, first}, {second}},
        {"the box never came after the switch",
         1010,
         {2, false, false, false},
         {L"reach the box", second},
         {first}},
        {"the box never came, first server", 1010, {1, false, false, false}, {first}, {second}},
        {"nothing reported", 1004, {}, {L"found no way"}, {upnp, first, second}},
    };
    for (const Case& c : cases) {
        // Only the detail is compared; the report travels into the dialog's constructor beside the
        // code.
        const std::wstring detail = open(c.code, {}, c.report).detail;
        for (const wchar_t* text : c.says)
            EXPECT_NE(detail.find(text), std::wstring::npos) << c.name << ": " << detail;
        for (const wchar_t* text : c.never)
            EXPECT_EQ(detail.find(text), std::wstring::npos) << c.name << ": " << detail;
    }
    // One detail is pinned in full: three lines joined by CR LF, with the server's name on the
    // last line.
    EXPECT_EQ(open(1003, {}, {2, false, false, false}).detail,
              L"The relay server does not know this box ID.\r\nCheck the box ID on the label of the box.\r\n"
              L"(second relay server)");
}

TEST_F(ErrorDialogTest, TheDetailButtonTogglesBetweenTheSeparatorAndTheFullHeight) {
    int collapsed = 0, expanded = 0, again = 0, separator = 0, full = 0;
    // Everything below runs while the dialog is open, inside the modal hook.
    open(1009, [&](KQ_UI_ErrorInfoDlg& d) {
        RECT r, client, line;
        d.GetWindowRect(&r);
        d.GetClientRect(&client);
        // Collapsed, the client area ends at the separator line's top, which the assertion after
        // the hook compares.
        collapsed = client.bottom;
        d.GetDlgItem(IDC_ERR_SEPARATOR)->GetWindowRect(&line);
        d.ScreenToClient(&line);
        separator = line.top;
        // The first click on More must expand the dialog; the second must bring back the collapsed
        // height.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ERR_MORE, BN_CLICKED), 0);
        EXPECT_TRUE(d.IsExpanded());
        d.GetClientRect(&client);
        expanded = client.bottom;
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ERR_MORE, BN_CLICKED), 0);
        d.GetClientRect(&client);
        again = client.bottom;
        // In integer arithmetic 131 * 13 / 8 is 1703 / 8, which truncates to 212; EXPECT_NEAR
        // allows one pixel either way.
        full = 131 * 13 / 8; // the template's height: its summary has room for two lines
    });
    EXPECT_EQ(collapsed, separator);
    EXPECT_EQ(again, collapsed);
    EXPECT_NEAR(expanded, full, 1);
    EXPECT_GT(expanded, collapsed);
}

} // namespace
