/*
 * Exercises the login pane. The first test covers the input checks, which need no window: box ID
 * format, credential length, and characters the box's code page lacks. The rest run the app
 * against the fixture's fake box client. It records each login call (box->logins()), and its
 * `answer` callback replies by posting WM_BOX_LOGIN_* messages to the login window, which decide
 * the resulting UI state. The helpers type into the pane, press the login button and pump messages
 * until the state leaves UI_STATE_LOGIN. Each test then checks what reached the box and the
 * player, the saved records, and the per-login folders.
 */
#include "AppFixture.h"

#include "app/SkinControls.h"
#include "app/Templates.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Profile.h"
#include "records/IrProfileStore.h"

#include <chrono>
#include <future>

namespace {

TEST(LoginInputTest, BoxIdAndCredentialsAreCheckedBeforeAnyThreadStarts) {
    struct Case {
        std::wstring id;
        const wchar_t* error; // null: accepted
    };
    // An ID must be exactly ten characters: 9 or 11 give the format error. The letter O, the digit
    // 0, the lower-case row, a hyphen and a letter outside ASCII are each refused as invalid
    // characters.
    const Case ids[] = {
        {L"ABCDEFGH23", nullptr},
        {L"ABCDEFGH2", L"KQ_S_LOGIN_WRONG_SN_FORMAT"},
        {L"ABCDEFGH234", L"KQ_S_LOGIN_WRONG_SN_FORMAT"},
        {L"ABCDEFGHO3", L"KQ_S_ID_INVALID_ALPHA"},
        {L"ABCDEFGH03", L"KQ_S_ID_INVALID_ALPHA"},
        {L"abcdefgh2l", L"KQ_S_ID_INVALID_ALPHA"},
        {L"ABCD-FGH23", L"KQ_S_ID_INVALID_ALPHA"},
        {L"ABCD\u00c9FGH23", L"KQ_S_ID_INVALID_ALPHA"}, // letters outside ASCII
    };
    for (const Case& c : ids) {
        InputError e;
        // The result is true when the ID is accepted; e.key is checked only for refused IDs.
        EXPECT_EQ(CheckBoxId(c.id, e), c.error == nullptr) << std::string(c.id.begin(), c.id.end());
        if (c.error) {
            EXPECT_EQ(e.key, c.error);
        }
    }
    InputError e;
    // Sixteen characters is the longest accepted user name and password.
    EXPECT_TRUE(CheckCredentials(std::wstring(16, L'u'), std::wstring(16, L'p'), e));
    EXPECT_FALSE(CheckCredentials(std::wstring(17, L'u'), L"", e));
    EXPECT_EQ(e.key, L"KQ_S_LOGIN_WRONG_USERNAME_FORMAT");
    EXPECT_EQ(e.caption, L"Error");
    // The empty user name passes here, and only the 17-character password is refused, so emptiness
    // alone is not rejected by this check.
    EXPECT_FALSE(CheckCredentials(L"", std::wstring(17, L'p'), e));
    EXPECT_EQ(e.key, L"KQ_S_LOGIN_WRONG_PASSWORD_FORMAT");
    // A character the box's code page lacks would reach the box as '?': refused, and named.
    struct Named {
        std::wstring user, password;
        const wchar_t* error; // null: accepted
        std::wstring named;
    };
    const Named characters[] = {
        {L"admin\u03a9", L"pw", L"KQ_S_LOGIN_USERNAME_CHARACTER", L"\"\u03a9\" (U+03A9)"},
        {L"admin", L"p\u200bw\u4e2d", L"KQ_S_LOGIN_PASSWORD_CHARACTER", L"\"\u200b\" (U+200B)"},
        {L"\u00e9mile?", L"\u20ac", nullptr, L""},
    };
    for (const Named& c : characters) {
        InputError named;
        EXPECT_EQ(CheckCredentials(c.user, c.password, named), c.error == nullptr);
        EXPECT_EQ(named.key, c.error ? c.error : L"");
        EXPECT_EQ(named.named, c.named);
    }
    // The most significant byte comes first: 0x7F000001 gives 127.0.0.1.
    EXPECT_EQ(DottedAddress(0x7F000001), L"127.0.0.1");
}

class LoginTest : public AppFixture {
protected:
    void typeId(const std::wstring& id, const std::wstring& user = L"admin") {
        // Each helper selects its login mode first, then fills the controls that mode uses.
        LoginRadio(LOGIN_MODE_ID).Select();
        login().GetDlgItem(IDC_LOGIN_ID)->SetWindowText(id);
        login().GetDlgItem(IDC_LOGIN_USER)->SetWindowText(user);
        login().GetDlgItem(IDC_LOGIN_PASSWORD)->SetWindowText(L"pw");
    }
    void typeAddress(DWORD address) {
        LoginRadio(LOGIN_MODE_IP).Select();
        static_cast<CIPAddressCtrl*>(login().GetDlgItem(IDC_LOGIN_IP))->SetAddress(address);
    }
    bool settle() {
        // Returns false if the state is still UI_STATE_LOGIN after 5 s; a failed login also counts
        // as settled.
        return platform::mfc::PumpUiUntil([this] { return state() != UI_STATE_LOGIN; }, 5000);
    }
    void loginWith(int sourceCode) {
        // The last source is sent with the login as params.sourceCode, so each case can choose the
        // source the box reports.
        app->m_config.m_lastSource = sourceCode;
        typeId(L"ABCDEFGH23");
        login().OnLoginButton();
        ASSERT_TRUE(settle());
    }
};

TEST_F(LoginTest, InvalidInputShowsItsMessageAndStartsNothing) {
    start();
    typeId(L"SHORT");
    login().OnLoginButton();
    typeAddress(0x7F000001);
    // Clearing after setting leaves the address control blank, which the pane refuses with an
    // information box.
    static_cast<CIPAddressCtrl*>(login().GetDlgItem(IDC_LOGIN_IP))->ClearAddress();
    login().OnLoginButton();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, L"Error");
    EXPECT_EQ(messages[0].type, MB_OK);
    EXPECT_EQ(messages[1].text, L"Enter IP Address Error!");
    EXPECT_EQ(messages[1].caption, L"Solvane Player");
    EXPECT_EQ(messages[1].type, MB_ICONINFORMATION);
    // Neither attempt reached the box, and the button stays usable.
    EXPECT_TRUE(box->logins().empty());
    EXPECT_EQ(state(), UI_STATE_INIT);
    EXPECT_TRUE(login().LoginButton().IsWindowEnabled());
}

TEST_F(LoginTest, AnAcceptedIdLoginStartsTheStreamAndLiveViewAndRemembersTheId) {
    start();
    loginWith(0);
    const auto logins = box->logins();
    ASSERT_EQ(logins.size(), 1u);
    // The ID login sends only the first six characters of the ID as the address.
    EXPECT_EQ(logins[0].address, L"ABCDEF"); // the first six characters of the ID
    EXPECT_EQ(logins[0].user, L"admin");
    EXPECT_EQ(logins[0].params.sourceCode, 0);
    EXPECT_EQ(logins[0].params.loginType, 0);
    EXPECT_EQ(logins[0].params.confirm, 0);
    EXPECT_EQ(logins[0].window, login().m_hWnd);
    EXPECT_TRUE(boxCalled(L"StartStream"));
    EXPECT_TRUE(boxCalled(L"SetPicture 32,32,32,32"));
    EXPECT_TRUE(playerCalled(L"StartLive"));
    EXPECT_EQ(player->videoWindow, main->VideoBox().m_hWnd);
    EXPECT_EQ(state(), UI_STATE_CV_PLAY);
    // The saved state is the one a failed login returns to; here that is the state from before the
    // login.
    EXPECT_EQ(login().SavedUiState(), UI_STATE_INIT);
    EXPECT_TRUE(login().IsLoggedIn());
    EXPECT_EQ(app->m_config.m_userRecord.text1, L"ABCDEFGH23");
    // The box named no country of the table (7): the configured one it was sent stays.
    EXPECT_EQ(GetPrivateProfileIntW(L"Country", L"value", -5, L".\\Setup\\property.ini"),
              static_cast<UINT>(app->m_config.m_countryId));
    EXPECT_EQ(app->m_session.countryCode, app->m_config.m_countryId);
    // A fresh record read from disk proves that the ID list was written out, not only kept in
    // memory.
    KQ_UI_UserRecord saved;
    ASSERT_EQ(saved.Load(), 1);
    EXPECT_EQ(saved.loginIds, std::list<std::wstring>{L"ABCDEFGH23"});
    EXPECT_TRUE(std::filesystem::is_directory(temp / "UserData" / "ABCDEFGH23"));
    EXPECT_EQ(login().ToolTips().GetText(&login().LoginButton()), L"Logout");
}

TEST_F(LoginTest, TheBoxSourceCodeChoosesTheLiveState) {
    struct Case {
        int code;
        int state;
        int indicator;
        int codeAfter;
        const wchar_t* osd; // null: no text
    };
    // Source codes 0, 1 and 2 choose CV, SV and TV with indicators 1, 2 and 0. The unknown 7 falls
    // back to CV, rewrites the last source to 0 and shows no on-screen text.
    const Case cases[] = {{0, UI_STATE_CV_PLAY, 1, 0, L"CV"},
                          {1, UI_STATE_SV_PLAY, 2, 1, L"SV"},
                          {2, UI_STATE_TV_PLAY, 0, 2, L"TV"},
                          {7, UI_STATE_CV_PLAY, 1, 0, nullptr}};
    for (const Case& c : cases) {
        start();
        loginWith(c.code);
        EXPECT_EQ(state(), c.state) << c.code;
        EXPECT_EQ(main->SourceButton().Indicator(), c.indicator) << c.code;
        EXPECT_EQ(app->m_config.m_lastSource, c.codeAfter) << c.code;
        const bool anyText =
            std::any_of(player->calls.begin(), player->calls.end(),
                        [](const std::wstring& call) { return call.rfind(L"ReplaceInfoText", 0) == 0; });
        EXPECT_EQ(anyText, c.osd != nullptr) << c.code;
        if (c.osd) {
            EXPECT_TRUE(playerCalled(std::wstring(L"ReplaceInfoText ") + c.osd)) << c.code;
        }
        if (c.code == 2) { // the tuner without a channel table asks to scan
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().type, MB_YESNO);
        }
        // Stopping and clearing per case keeps each case's messages and calls its own.
        stop();
        messages.clear();
    }
}

TEST_F(LoginTest, AFailedLoginShowsItsCodeAndReturnsToTheSavedState) {
    start();
    box->answer = [](HWND w, const FakeBoxClient::LoginCall&) {
        // The refusal code travels in wParam; the dialog shows it through the summary text's %d.
        PostMessage(w, WM_BOX_LOGIN_FAILED, 1009, 0);
    };
    typeId(L"ABCDEFGH23");
    login().OnLoginButton();
    ASSERT_TRUE(settle());
    EXPECT_EQ(state(), UI_STATE_INIT);
    EXPECT_TRUE(boxCalled(L"CloseControlSocket"));
    // One error dialog (template 190) is shown, and the control socket is closed before the pane
    // returns to INIT.
    ASSERT_EQ(modal, std::vector<int>{190});
    EXPECT_EQ(modalText[0], L"Link failed (1009)");
    EXPECT_TRUE(login().LoginButton().IsWindowEnabled());
    EXPECT_FALSE(login().IsLoggedIn());
    EXPECT_FALSE(playerCalled(L"StartLive"));
}

TEST_F(LoginTest, TakingOverAnotherLoginAsksAndLogsInAgainOrDisconnects) {
    for (int yes : {1, 0}) {
        start();
        box->answer = [](HWND w, const FakeBoxClient::LoginCall& call) {
            // The first login is answered with a takeover question, and only the repeated call
            // (call.again) succeeds.
            PostMessage(w, call.again ? WM_BOX_LOGIN_OK : WM_BOX_LOGIN_CONFIRM, 0, 3);
        };
        // This sets the reply the fixture gives to the yes/no box.
        answer = yes ? IDYES : IDNO;
        typeId(L"ABCDEFGH23");
        login().OnLoginButton();
        ASSERT_TRUE(settle());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, MB_YESNO);
        const auto logins = box->logins();
        if (yes) {
            ASSERT_EQ(logins.size(), 2u);
            EXPECT_TRUE(logins[1].again);
            // Yes sends a second login flagged again and carrying kLoginConfirmed, which then goes
            // live.
            EXPECT_EQ(logins[1].params.confirm, kLoginConfirmed);
            EXPECT_EQ(state(), UI_STATE_CV_PLAY);
        } else {
            EXPECT_EQ(logins.size(), 1u);
            // No sends no second login; the box link is disconnected and the pane returns to INIT.
            EXPECT_TRUE(boxCalled(L"Disconnect 200"));
            EXPECT_EQ(state(), UI_STATE_INIT);
            EXPECT_TRUE(login().LoginButton().IsWindowEnabled());
        }
        stop();
        messages.clear();
    }
}

TEST_F(LoginTest, ALiveStartThatFailsShowsThePlayersCodeAndLogsOut) {
    start();
    // StartLive fails with this HRESULT. The dialog shows that code's summary from the fixture's
    // language file, and the box is logged out again.
    player->startLiveResult = static_cast<HRESULT>(0x8004022Bu);
    loginWith(0);
    ASSERT_EQ(modalText.size(), 1u);
    EXPECT_EQ(modalText[0], L"No file");
    EXPECT_TRUE(boxCalled(L"Disconnect 0"));
    EXPECT_TRUE(playerCalled(L"Stop 1"));
    EXPECT_EQ(state(), UI_STATE_INIT);
    EXPECT_FALSE(login().IsLoggedIn());
    EXPECT_TRUE(login().LoginButton().IsWindowEnabled());
}

TEST_F(LoginTest, LoggingOutStopsThePlayerThenDisconnects) {
    start();
    loginWith(0);
    // A channel added while logged in must be gone after logout: logging out empties the channel
    // table.
    app->m_config.m_channelTable.push_back({0, L"One", 5, 800});
    login().OnLoginButton();
    const auto calls = box->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"Disconnect 0"), calls.end());
    EXPECT_TRUE(playerCalled(L"Stop 1"));
    EXPECT_EQ(state(), UI_STATE_INIT);
    EXPECT_FALSE(login().IsLoggedIn());
    EXPECT_TRUE(app->m_config.m_channelTable.empty());
    EXPECT_EQ(login().ToolTips().GetText(&login().LoginButton()), L"Login");
}

TEST_F(LoginTest, EachLoginOpensItsBoxsProfilesAndTheHistorysProfileIsTheKeyMap) {
    start();
    KQ_UI_RemoterMapping& map = app->m_config.m_remoterMapping;
    // State left from before the login; the login must clear both the learned key and the name.
    map.keys[1050].learned = 1; // left from before
    map.name = L"Old";
    loginWith(0);
    // The first login: the box's file holds the login ID and the empty flag only; nothing is learned.
    const std::string header = std::string("\xFF\xFE\xFF\x0A", 4) + std::string("A\0B\0C\0D\0E\0F\0G\0H\0"
                                                                                "2\0"
                                                                                "3\0",
                                                                                20);
    // The expected file is four leading bytes, then the login ID as 20 bytes of two-byte
    // characters, then a four-byte value of 1.
    EXPECT_EQ(temp.read("UserData/ABCDEFGH23/ABCDEFGH23.rpl"), header + std::string("\1\0\0\0", 4));
    EXPECT_EQ(map.keys, KQ_UI_RemoterMapping().keys);
    EXPECT_EQ(map.name, L"");

    KQ_UI_RemoterMapping learnt;
    learnt.keys[1046].learned = 1;
    learnt.keys[1046].code[0] = 4;
    // The profile "TV" goes into the store loaded for this box. history.ini then names it, so the
    // next login loads it as the key map.
    ASSERT_EQ(learnt.SaveKeyMapAsProfile(g_irProfileStore, L"TV", g_irProfileStore.path), 1);
    WritePrivateProfileStringW(L"Profile Setting", L"Profile", L"TV",
                               L".\\UserData\\ABCDEFGH23\\history.ini");
    // Logging out and in again makes the login read history.ini afresh.
    login().OnLoginButton(); // out
    loginWith(0);
    EXPECT_EQ(map.name, L"TV");
    EXPECT_EQ(map.keys, learnt.keys);

    // Another box: none of the first box's profiles, its own file, and a key map without a profile.
    login().OnLoginButton();
    typeId(L"ABCDEFGH45");
    // A second box gets its own .rpl file and starts with an empty store and a default key map.
    login().OnLoginButton();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(g_irProfileStore.profiles.empty());
    EXPECT_TRUE(temp.exists("UserData/ABCDEFGH45/ABCDEFGH45.rpl"));
    EXPECT_EQ(map.name, L"");
    EXPECT_EQ(map.keys, KQ_UI_RemoterMapping().keys);
    KQ_UI_IRProfileStore first;
    // The first box's archive, read from disk, still lists only TV: switching boxes did not
    // overwrite it.
    ASSERT_EQ(first.ReadProfileArchive(L".\\UserData\\ABCDEFGH23\\ABCDEFGH23.rpl"), 1);
    EXPECT_EQ(first.ListProfileNames(), std::list<std::wstring>{L"TV"});
}

TEST_F(LoginTest, AddressAndHostLoginsNameTheLoginByWhatWasTyped) {
    start();
    typeAddress(0x7F000001);
    login().OnLoginButton();
    ASSERT_TRUE(settle());
    EXPECT_EQ(box->logins().back().address, L"127.0.0.1");
    // Address logins are type 1 and host logins type 2; each names its data folder by the text
    // typed.
    EXPECT_EQ(box->logins().back().params.loginType, 1);
    EXPECT_EQ(app->m_config.m_userRecord.text1, L"127.0.0.1");
    // value keeps the raw address as the control gave it, so the pane can refill the control
    // later.
    EXPECT_EQ(static_cast<DWORD>(app->m_config.m_userRecord.value), 0x7F000001u);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "UserData" / "127.0.0.1"));
    login().OnLoginButton(); // out
    LoginRadio(LOGIN_MODE_DDNS).Select();
    login().GetDlgItem(IDC_LOGIN_HOST)->SetWindowText(L"localhost");
    login().OnLoginButton();
    ASSERT_TRUE(settle());
    EXPECT_EQ(box->logins().back().address, L"localhost");
    EXPECT_EQ(box->logins().back().params.loginType, 2);
    EXPECT_EQ(app->m_config.m_userRecord.text1, L"localhost");
}

TEST_F(LoginTest, TheRememberedLoginFillsThePaneOnlyWhenRememberIsOn) {
    KQ_UI_UserRecord record;
    record.text1 = L"ABCDEFGH23";
    record.text2 = L"admin";
    record.text3 = L"secret";
    record.loginIds = {L"", L"XYZXYZXYZ2"};
    // The record is saved once; each case then rewrites [Remember User] Enable before starting.
    // With 0, the pane leaves the fields blank even though the record holds them.
    ASSERT_EQ(record.Save(), 1);
    for (int enable : {1, 0}) {
        temp.write("Setup/property.ini", "[Remember User]\r\nEnable=" + std::to_string(enable) + "\r\n");
        start();
        auto* combo = static_cast<CComboBox*>(login().GetDlgItem(IDC_LOGIN_ID));
        EXPECT_EQ(combo->GetCount(), 2); // the empty entry skipped, the current ID added
        EXPECT_EQ(login().GetDlgItem(IDC_LOGIN_USER)->GetWindowText(), enable ? L"admin" : L"");
        EXPECT_EQ(login().GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText(), enable ? L"secret" : L"");
        EXPECT_EQ(combo->GetWindowText(), enable ? L"ABCDEFGH23" : L"");
        auto* check = static_cast<CButton*>(login().GetDlgItem(IDC_LOGIN_REMEMBER));
        EXPECT_EQ(check->GetCheck(), enable ? BST_CHECKED : BST_UNCHECKED);
        stop();
    }
}

// A login the box link is still working on (as during a relay attempt) does not keep the window open: the
// skinned close button is greyed while a login runs, but the window manager's close works in every state;
// it stops the player, hides the windows and ends the loop, and the result that comes after the windows
// have gone reaches none of them.
TEST_F(LoginTest, TheWindowClosesWhileALoginRuns) {
    start();
    std::promise<void> entered;
    std::promise<void> release;
    // The shared future is copied into the callback, while `entered` is captured by reference and
    // outlives the worker, which is joined below.
    std::shared_future<void> released = release.get_future().share();
    box->answer = [&entered, released](HWND window, const FakeBoxClient::LoginCall&) {
        entered.set_value();
        // The fake waits inside the login call on the worker thread for up to 10 s, until the test
        // releases it.
        released.wait_for(std::chrono::seconds(10));
        PostMessage(window, WM_BOX_LOGIN_OK, 0, 7);
    };
    typeId(L"ABCDEFGH23");
    login().OnLoginButton();
    // The close must happen while the login is known to be under way.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(state(), UI_STATE_LOGIN);
    EXPECT_FALSE(main->Button(IDC_BTN_CLOSE).IsWindowEnabled());

    // The close arrives as the window manager's WM_CLOSE, which works even though the skinned
    // close button is greyed.
    main->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(playerCalled(L"Stop 1"));
    EXPECT_FALSE(boxCalled(L"Disconnect 0")) << "nothing to log out of yet";
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_FALSE(login().IsWindowVisible());
    MSG msg;
    // The close posted WM_QUIT, which ends the message loop; PM_REMOVE takes it out of the queue
    // again so the test can go on pumping.
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    release.set_value();
    login().JoinWorker();
    // After the worker is joined and pending messages are pumped, the late WM_BOX_LOGIN_OK has
    // been dispatched, so the checks below see its effect or the lack of it.
    platform::PumpPending();
    EXPECT_FALSE(boxCalled(L"StartStream")) << "the late result started nothing";
    EXPECT_FALSE(playerCalled(L"StartLive"));
    // The late success changed nothing: the state is still the one from before the close.
    EXPECT_EQ(state(), UI_STATE_LOGIN);
}

} // namespace
