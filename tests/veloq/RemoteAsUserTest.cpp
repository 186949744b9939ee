// The remote control as a user drives it: keys learned on the remote pane while the settings are open (the
// settings beside the pane, not over it), the learned keys of the current profile sent from the pane, the
// profiles sent to the box after learning with the codes the box learned, also when the settings were
// closed in place of Stop learning, and the box's refusals shown to the user.
#include "UserFixture.h"

#include "app/Language.h"
#include "app/Panes.h"
#include "dialogs/NewProfileDialog.h"
#include "dialogs/RemoterPage.h"
#include "dialogs/SetSheet.h"
#include "platform/mfc/detail/WindowPart.h"

#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

constexpr int kFirstKey = 1043;
constexpr int kKeys = 36;

// The learned keys (their ids) of each profile of an ".rpl" file with their codes, read from the file's own
// layout: the header string, the empty flag, the count, then per profile its name and 36 entries of key,
// learned flag and 512 code bytes. Nothing for a file that is not whole.
using LearnedCodes = std::map<int, std::vector<std::uint8_t>>;
std::map<std::wstring, LearnedCodes> codesInProfileFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    bool whole = true;
    const auto take32 = [&]() -> std::int32_t {
        if (at + 4 > b.size()) {
            whole = false;
            return 0;
        }
        std::int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    const auto takeString = [&]() -> std::wstring {
        if (at + 4 > b.size() || b[at] != 0xFF || b[at + 1] != 0xFE || b[at + 2] != 0xFF) {
            whole = false;
            return {};
        }
        const std::size_t n = b[at + 3]; // names here are short
        at += 4;
        if (n == 0xFF || at + 2 * n > b.size()) {
            whole = false;
            return {};
        }
        std::wstring s;
        for (std::size_t i = 0; i < n; ++i)
            s += static_cast<wchar_t>(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
        at += 2 * n;
        return s;
    };
    std::map<std::wstring, LearnedCodes> profiles;
    takeString();
    if (take32() != 0)
        return profiles;
    for (std::int32_t count = take32(); whole && count > 0; --count) {
        const std::wstring name = takeString();
        LearnedCodes& learned = profiles[name];
        for (int i = 0; i < kKeys && whole; ++i) {
            const std::int32_t key = take32();
            const bool isLearned = take32() == 1;
            if (at + 512 > b.size())
                whole = false;
            else if (isLearned)
                learned[key].assign(b.begin() + static_cast<long>(at),
                                    b.begin() + static_cast<long>(at + 512));
            at += 512;
        }
    }
    return whole && at == b.size() ? profiles : std::map<std::wstring, LearnedCodes>{};
}

std::map<std::wstring, std::set<int>> learnedInProfileFile(const std::filesystem::path& path) {
    std::map<std::wstring, std::set<int>> profiles;
    for (const auto& [name, codes] : codesInProfileFile(path))
        for (const auto& [key, code] : codes)
            profiles[name].insert(key);
    return profiles;
}

class VeloqRemote : public VeloqUserTest {
protected:
    static KQ_UI_Set_Sheet* Sheet() {
        return static_cast<KQ_UI_Set_Sheet*>(CWnd::FromHandle(g_settingsSheetWnd));
    }
    static CWnd* Page() { return Sheet() ? &Sheet()->m_remoterPage : nullptr; }
    static CWnd* Pane() { return VeloqApp() ? VeloqApp()->m_pRemotePane : nullptr; }
    static CWnd* NewProfile() { return onscreen::ShownWindow(LoadLanguageString(L"KQ_S_IR_NEW_TITLE")); }
    static std::wstring Text(const wchar_t* key) {
        return onscreen::OnUi([key] { return std::wstring(LoadLanguageString(key)); }).value_or(L"?");
    }
    std::wstring Status() {
        return onscreen::OnUi(
                   [] { return Page() ? Page()->GetDlgItem(IDC_IR_STATUS)->GetWindowText() : L""; })
            .value_or(L"");
    }
    std::wstring Message() {
        return onscreen::OnUi([] {
                   const auto shown = onscreen::ShownMessage();
                   return shown ? shown->text : std::wstring();
               })
            .value_or(L"");
    }
    // The message box the user sees, answered with its button; its text ("" when none came).
    std::wstring AnswerMessage() {
        const std::wstring text = onscreen::AnswerMessage(*user, kShowTime).value_or(L"");
        EXPECT_FALSE(text.empty()) << "a message box came up";
        EXPECT_TRUE(onscreen::Eventually([&] { return Message().empty(); }, kShowTime)) << "the box closed";
        return text;
    }

    // Logged in by address and watching the box's picture.
    void LogInAndWatch() {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
    }
    // Settings, then the Remoter tab.
    void OpenRemoterPage() {
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        QRect tab;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                tab = onscreen::OnUi([] {
                          KQ_UI_Set_Sheet* sheet = Sheet();
                          CTabCtrl* tabs = sheet ? sheet->GetTabControl() : nullptr;
                          return tabs ? onscreen::TabRect(*tabs, sheet->GetPageIndex(&sheet->m_remoterPage))
                                      : QRect();
                      }).value_or(QRect());
                return !tab.isEmpty();
            },
            kShowTime))
            << "the sheet with a Remoter tab";
        user->Click(tab.center());
        ASSERT_TRUE(onscreen::Eventually([&] { return !Place(Page, IDC_IR_LEARN).isEmpty(); }, kShowTime));
    }
    // New profile: name typed into its dialog, then Learn keys; the box is asked to begin learning.
    void LearnIntoANewProfile(const char* name) {
        ASSERT_TRUE(ClickOn(Page, IDC_IR_NEW));
        ASSERT_TRUE(ClickOn(NewProfile, IDC_NP_NAME));
        user->Type(name);
        ASSERT_TRUE(ClickOn(NewProfile, IDOK));
        StartLearning();
    }
    // Learn keys on the page, as far as the box's begin-learning request.
    void StartLearning() {
        ASSERT_TRUE(ClickOn(Page, IDC_IR_LEARN));
        ASSERT_TRUE(RequestsCome(testbox::kBeginIrLearning, 1));
    }
    // Clicks the row of the profile list that shows name.
    void ChooseProfile(const std::wstring& name) {
        QRect row;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                row = onscreen::OnUi([&] {
                          auto* list =
                              Page() ? static_cast<CListCtrl*>(Page()->GetDlgItem(IDC_IR_LIST)) : nullptr;
                          for (int i = 0; list && i < list->GetItemCount(); ++i)
                              if (list->GetItemText(i, 0) == name)
                                  return onscreen::ListRowRect(*list, i);
                          return QRect();
                      }).value_or(QRect());
                return !row.isEmpty();
            },
            kShowTime))
            << "the list shows the profile";
        user->Click(row.center());
    }
    // "Get from the box", then the box's profile name chosen in the list.
    void ChooseBoxProfile(const std::wstring& name) {
        ASSERT_TRUE(ClickOn(Page, IDC_IR_FETCH));
        ASSERT_TRUE(onscreen::Eventually([&] { return Status() == Text(L"KQ_S_IR_FETCHED"); }, kShowTime));
        ChooseProfile(name);
    }
    // Cancel: what the Remoter page did holds at once.
    void CloseSettings() {
        ASSERT_TRUE(ClickOn([] { return static_cast<CWnd*>(Sheet()); }, IDCANCEL));
        ASSERT_TRUE(onscreen::Eventually(
            [] { return onscreen::OnUi([] { return !Sheet(); }).value_or(false); }, kShowTime));
    }
    void ShowPane() {
        if (Place(Pane, kFirstKey).isEmpty()) {
            ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        }
        ASSERT_TRUE(onscreen::Eventually([&] { return !Place(Pane, kFirstKey).isEmpty(); }, kShowTime));
    }
    // Whether a control of the page takes clicks (not greyed).
    bool Enabled(int id) {
        return onscreen::OnUi([id] { return Page() && Page()->GetDlgItem(id)->IsWindowEnabled(); })
            .value_or(false);
    }
    // Where a window is on the screen; empty while it is not shown.
    QRect Shown(const std::function<CWnd*()>& window) {
        return onscreen::OnUi([&] {
                   CWnd* w = window();
                   return w ? onscreen::ScreenRect(*w) : QRect();
               })
            .value_or(QRect());
    }
    // The keys of the pane that take clicks (not greyed).
    std::set<int> LiveKeys() {
        return onscreen::OnUi([] {
                   std::set<int> live;
                   for (int id = kFirstKey; Pane() && id < kFirstKey + kKeys; ++id)
                       if (Pane()->GetDlgItem(id)->IsWindowEnabled())
                           live.insert(id);
                   return live;
               })
            .value_or(std::set<int>{});
    }
    QImage KeyLooks(int id) { return user->Grab(Place(Pane, id)); }

    // The box's IR frames of a command: key number and profile name of each.
    std::vector<std::pair<std::uint32_t, std::string>> Requests(std::uint32_t command) const {
        std::vector<std::pair<std::uint32_t, std::string>> r;
        for (const testbox::ReceivedFrame& f : box.FramesOf(command))
            r.emplace_back(f.value,
                           std::string(reinterpret_cast<const char*>(f.payload() + 1), f.payload()[0]));
        return r;
    }
    bool RequestsCome(std::uint32_t command, std::size_t count) {
        return onscreen::Eventually([&] { return box.FramesOf(command).size() >= count; }, kShowTime);
    }
    std::filesystem::path ProfileFile() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "UserData"))
            if (entry.path().extension() == ".rpl")
                return entry.path();
        return {};
    }
    // The box holds a profile "TV" with keys 1 and 2 learned.
    void BoxHoldsTvProfile() {
        box.Records([](testbox::BoxRecordsSide& r) {
            r.IrData() = testbox::IrBlockOf({{"TV", {testbox::IrCode(1), testbox::IrCode(2)}}});
        });
    }
};

using testbox::kBeginIrLearning;
using testbox::kEndIrLearning;
using testbox::kLearnIrKey;
using testbox::kSendIrKey;
using Requested = std::vector<std::pair<std::uint32_t, std::string>>;

TEST_F(VeloqRemote, TwoKeysLearnedWithTheSettingsOpenAreKeptInTheProfileFileWithTheBoxsCodes) {
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        LearnIntoANewProfile("Living room");
        EXPECT_EQ(Requests(kBeginIrLearning), (Requested{{0, "Living room"}}));
        ShowPane();

        // The first key waits for the remote's signal a while: meanwhile the other keys are grey and take
        // no click.
        box.Records([](testbox::BoxRecordsSide& r) { r.SetLearnSignalDelay(8000); });
        const QImage otherBefore = KeyLooks(kFirstKey + 8); // never under the pointer
        ASSERT_TRUE(ClickOn(Pane, kFirstKey));
        ASSERT_TRUE(RequestsCome(kLearnIrKey, 1));
        EXPECT_TRUE(onscreen::Eventually([&] { return KeyLooks(kFirstKey + 8) != otherBefore; }))
            << "the pane shows that it waits";
        EXPECT_EQ(LiveKeys(), (std::set<int>{kFirstKey}));
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 7));
        EXPECT_TRUE(onscreen::Eventually([&] { return LiveKeys().size() == std::size_t{kKeys}; }, kShowTime))
            << "the box's answer ends the wait";
        EXPECT_EQ(KeyLooks(kFirstKey + 8), otherBefore);

        box.Records([](testbox::BoxRecordsSide& r) { r.SetLearnSignalDelay(testbox::kLearnSignalMs); });
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 1));
        ASSERT_TRUE(RequestsCome(kLearnIrKey, 2));
        EXPECT_TRUE(onscreen::Eventually([&] { return LiveKeys().size() == std::size_t{kKeys}; }, kShowTime));
        EXPECT_EQ(Requests(kLearnIrKey), (Requested{{1, "Living room"}, {2, "Living room"}}))
            << "one request per key clicked, none for the key clicked while waiting";
        EXPECT_EQ(learnedInProfileFile(ProfileFile())[L"Living room"], std::set<int>{})
            << "the file holds no key before its code has come from the box";

        ASSERT_TRUE(ClickOn(Page, IDC_IR_STOP));
        ASSERT_TRUE(RequestsCome(kEndIrLearning, 1));
        EXPECT_EQ(Requests(kEndIrLearning), (Requested{{0, "Living room"}}));
        EXPECT_TRUE(onscreen::Eventually([&] { return Status() == Text(L"KQ_S_IR_LEARNED"); }, kShowTime));
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return codesInProfileFile(ProfileFile())[L"Living room"] ==
                       LearnedCodes{{kFirstKey, testbox::IrCode(1)}, {kFirstKey + 1, testbox::IrCode(2)}};
            },
            kShowTime))
            << "the profile file holds both keys with the codes the box learned";
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return LiveKeys() == std::set<int>{kFirstKey, kFirstKey + 1};
            },
            kShowTime))
            << "in use the learned keys only";
    });
}

TEST_F(VeloqRemote, TheBoxsProfileChosenMakesItsLearnedKeysSendAlsoAfterARestart) {
    BoxHoldsTvProfile();
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        ChooseBoxProfile(L"TV");
        CloseSettings();
        ShowPane();
        EXPECT_EQ(LiveKeys(), (std::set<int>{kFirstKey, kFirstKey + 1}));
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 1));
        ASSERT_TRUE(RequestsCome(kSendIrKey, 1));
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 5)); // grey
        ASSERT_TRUE(ClickOn(Pane, kFirstKey));
        ASSERT_TRUE(RequestsCome(kSendIrKey, 2));
        EXPECT_EQ(Requests(kSendIrKey), (Requested{{2, "TV"}, {1, "TV"}})) << "the grey key sent nothing";
        EXPECT_EQ(Message(), L"") << "the box sent both";
    });
    RunAsUser([&] {
        LogInAndWatch();
        ShowPane();
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return LiveKeys() == std::set<int>{kFirstKey, kFirstKey + 1};
            },
            kShowTime))
            << "the login's current profile";
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 1));
        ASSERT_TRUE(RequestsCome(kSendIrKey, 3));
        EXPECT_EQ(Requests(kSendIrKey).back(), (std::pair<std::uint32_t, std::string>{2, "TV"}));
    });
}

TEST_F(VeloqRemote, AFailedLearnAndAFailedSendAreShownToTheUser) {
    BoxHoldsTvProfile();
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        ChooseBoxProfile(L"TV");
        StartLearning();
        ShowPane();
        box.Records([](testbox::BoxRecordsSide& r) { r.Refuse(kLearnIrKey); });
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 4));
        EXPECT_EQ(AnswerMessage(), Text(L"KQ_S_IR_KEY_NOT_LEARNED"));
        ASSERT_TRUE(ClickOn(Page, IDC_IR_STOP));
        ASSERT_TRUE(RequestsCome(kEndIrLearning, 1));
        EXPECT_TRUE(onscreen::Eventually([&] { return Status() == Text(L"KQ_S_IR_LEARN_NONE"); }, kShowTime))
            << "no word of kept keys";
        EXPECT_EQ(learnedInProfileFile(ProfileFile())[L"TV"], (std::set<int>{kFirstKey, kFirstKey + 1}));
        CloseSettings();

        box.Records([](testbox::BoxRecordsSide& r) { r.Refuse(kSendIrKey); });
        ASSERT_TRUE(ClickOn(Pane, kFirstKey));
        ASSERT_TRUE(RequestsCome(kSendIrKey, 1));
        EXPECT_EQ(AnswerMessage(), Text(L"KQ_S_IR_SEND_FAILED"));
    });
}

TEST_F(VeloqRemote, KeysLearnedAndThenSentToTheBoxKeepTheCodesTheBoxLearned) {
    BoxHoldsTvProfile();
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        ChooseBoxProfile(L"TV");
        StartLearning();
        ShowPane();
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 4));
        ASSERT_TRUE(RequestsCome(kLearnIrKey, 1));
        ASSERT_TRUE(onscreen::Eventually([&] { return LiveKeys().size() == std::size_t{kKeys}; }, kShowTime));
        ASSERT_TRUE(ClickOn(Page, IDC_IR_STOP));
        ASSERT_TRUE(RequestsCome(kEndIrLearning, 1));
        ASSERT_TRUE(onscreen::Eventually([&] { return Enabled(IDC_IR_UPLOAD); }, kShowTime));
        ASSERT_TRUE(ClickOn(Page, IDC_IR_UPLOAD));
        ASSERT_TRUE(onscreen::Eventually([&] { return Status() == Text(L"KQ_S_IR_UPLOADED"); }, kShowTime));

        // The key numbers whose code is the one the box learned for them.
        std::vector<testbox::IrProfile> held;
        box.Records([&](testbox::BoxRecordsSide& r) { held = testbox::IrProfilesOf(r.IrData()); });
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].name, "TV");
        std::set<std::uint32_t> onBox;
        for (const testbox::Bytes& code : held[0].codes)
            if (code == testbox::IrCode(testbox::Get32(code.data())))
                onBox.insert(testbox::Get32(code.data()));
        EXPECT_EQ(onBox, (std::set<std::uint32_t>{1, 2, 5})) << "the box keeps the codes it learned";
        std::set<std::uint32_t> inFile;
        const auto file = codesInProfileFile(ProfileFile());
        for (const auto& [id, code] : file.count(L"TV") ? file.at(L"TV") : LearnedCodes{})
            if (code == testbox::IrCode(static_cast<std::uint32_t>(id - (kFirstKey - 1))))
                inFile.insert(static_cast<std::uint32_t>(id - (kFirstKey - 1)));
        EXPECT_EQ(inFile, (std::set<std::uint32_t>{1, 2, 5})) << "the profile file holds the box's codes";
        EXPECT_EQ(LiveKeys(), (std::set<int>{kFirstKey, kFirstKey + 1, kFirstKey + 4}));
    });
}

// Learning, the sheet leaves the docked pane free and Stop learning whole in sight.
TEST_F(VeloqRemote, WhileLearningTheSettingsLeaveThePaneAndStopLearningInSight) {
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        LearnIntoANewProfile("Living room");
        ShowPane();
        QRect stop;
        ASSERT_TRUE(
            onscreen::Eventually([&] { return !(stop = Place(Page, IDC_IR_STOP)).isEmpty(); }, kShowTime));
        const QRect pane = Shown(Pane);
        const QRect sheet = Shown([] { return static_cast<CWnd*>(Sheet()); });
        EXPECT_FALSE(sheet.intersects(pane)) << "the sheet beside the pane";
        EXPECT_FALSE(stop.intersects(pane)) << "Stop learning whole in sight";
        EXPECT_TRUE(user->Screen().contains(sheet));
        // A key of the pane still learns.
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 35));
        ASSERT_TRUE(RequestsCome(kLearnIrKey, 1));
        ASSERT_TRUE(onscreen::Eventually([&] { return LiveKeys().size() == std::size_t{kKeys}; }, kShowTime));
        // Stop learning, pressed at its far end.
        stop = Place(Page, IDC_IR_STOP);
        user->Click(QPoint(stop.right() - 3, stop.center().y()));
        EXPECT_TRUE(RequestsCome(kEndIrLearning, 1)) << "the box is told that learning ends";
    });
}

// How the user closes the settings while the pane learns, in place of Stop learning.
enum class Closing { Ok, Cancel, Escape, CloseBox };

class VeloqRemoteClosed : public VeloqRemote, public ::testing::WithParamInterface<Closing> {
protected:
    static constexpr unsigned kEscape = 0xff1b;
    static constexpr unsigned kF4 = 0xffc1;
    static constexpr unsigned kAlt = 0xffe9;

    static CWnd* SheetWindow() { return Sheet(); }
    // The sheet has the keyboard, as after a click on its empty part (the page's status line).
    void GiveTheSheetTheKeyboard() {
        ASSERT_TRUE(ClickOn(Page, IDC_IR_STATUS));
        ASSERT_TRUE(onscreen::Eventually(
            [] {
                return onscreen::OnUi([] { return Sheet() && onscreen::IsActive(*Sheet()); }).value_or(false);
            },
            kShowTime))
            << "the sheet has the keyboard";
    }
    // The close box, or Alt+F4, as the window manager has it; without one, what a window manager then sends
    // to the window: the WM_DELETE_WINDOW protocol message.
    void UseTheCloseBox() {
        if (onscreen::WindowManagerRuns()) {
            GiveTheSheetTheKeyboard();
            user->Key(kF4, {kAlt});
            return;
        }
        const unsigned window =
            onscreen::OnUi([] {
                return Sheet() ? static_cast<unsigned>(Sheet()->part()->face->window()->winId()) : 0u;
            }).value_or(0u);
        ASSERT_NE(window, 0u);
        xcb_connection_t* c = xcb_connect(onscreen::TestDisplay().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(r);
            return a;
        };
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // sent
        xcb_disconnect(c);
    }
    void CloseTheSettings(Closing way) {
        switch (way) {
        case Closing::Ok:
            ASSERT_TRUE(ClickOn(SheetWindow, IDOK));
            break;
        case Closing::Cancel:
            ASSERT_TRUE(ClickOn(SheetWindow, IDCANCEL));
            break;
        case Closing::Escape:
            GiveTheSheetTheKeyboard();
            user->Key(kEscape);
            break;
        case Closing::CloseBox:
            UseTheCloseBox();
            break;
        }
        ASSERT_TRUE(onscreen::Eventually(
            [] { return onscreen::OnUi([] { return !Sheet(); }).value_or(false); }, kShowTime))
            << "the settings closed";
    }
};

// The box holds "TV" with keys 1 and 2; key 5 is learned and the settings closed without Stop learning.
// Learning ends as Stop ends it, the profile and its file take the codes the box learned (never stand-ins
// for them), the pane's keys send again, and the profiles sent to the box keep the box's codes.
TEST_P(VeloqRemoteClosed, ClosingTheSettingsWhileLearningEndsItAndTheBoxKeepsItsCodes) {
    BoxHoldsTvProfile();
    RunAsUser([&] {
        LogInAndWatch();
        OpenRemoterPage();
        ChooseBoxProfile(L"TV");
        StartLearning();
        ShowPane();
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 4));
        ASSERT_TRUE(RequestsCome(kLearnIrKey, 1));
        ASSERT_TRUE(onscreen::Eventually([&] { return LiveKeys().size() == std::size_t{kKeys}; }, kShowTime))
            << "the box learned the key";
        const std::size_t fetches = box.FramesOf(testbox::kGetIrData).size();

        CloseTheSettings(GetParam());
        EXPECT_TRUE(RequestsCome(kEndIrLearning, 1)) << "the box is told that learning ends";
        EXPECT_EQ(Requests(kEndIrLearning), (Requested{{0, "TV"}}));
        EXPECT_TRUE(RequestsCome(testbox::kGetIrData, fetches + 1)) << "and asked for the codes it learned";
        const LearnedCodes boxCodes{{kFirstKey, testbox::IrCode(1)},
                                    {kFirstKey + 1, testbox::IrCode(2)},
                                    {kFirstKey + 4, testbox::IrCode(5)}};
        EXPECT_TRUE(onscreen::Eventually([&] { return codesInProfileFile(ProfileFile())[L"TV"] == boxCodes; },
                                         kShowTime))
            << "the profile file holds the box's codes";
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return LiveKeys() == std::set<int>{kFirstKey, kFirstKey + 1, kFirstKey + 4};
            },
            kShowTime))
            << "the pane is in use: the learned keys only";
        ASSERT_TRUE(ClickOn(Pane, kFirstKey + 4));
        ASSERT_TRUE(RequestsCome(kSendIrKey, 1));
        EXPECT_EQ(Requests(kSendIrKey), (Requested{{5, "TV"}}));
        EXPECT_EQ(box.FramesOf(kLearnIrKey).size(), 1u) << "the key sent its code, it did not learn again";

        OpenRemoterPage();
        ASSERT_TRUE(onscreen::Eventually([&] { return Enabled(IDC_IR_UPLOAD); }, kShowTime));
        ASSERT_TRUE(ClickOn(Page, IDC_IR_UPLOAD));
        ASSERT_TRUE(onscreen::Eventually([&] { return Status() == Text(L"KQ_S_IR_UPLOADED"); }, kShowTime));
        std::vector<testbox::IrProfile> held;
        box.Records([&](testbox::BoxRecordsSide& r) { held = testbox::IrProfilesOf(r.IrData()); });
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].name, "TV");
        EXPECT_EQ(held[0].codes,
                  (std::vector<testbox::Bytes>{testbox::IrCode(1), testbox::IrCode(2), testbox::IrCode(5)}))
            << "the box keeps the codes it learned";
    });
}

const char* nameOf(Closing way) {
    static const char* const kNames[] = {"Ok", "Cancel", "Escape", "CloseBox"};
    return kNames[static_cast<int>(way)];
}
void PrintTo(Closing way, std::ostream* out) {
    *out << nameOf(way);
}
std::string closingName(const ::testing::TestParamInfo<Closing>& info) {
    return nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Ways, VeloqRemoteClosed,
                         ::testing::Values(Closing::Ok, Closing::Cancel, Closing::Escape, Closing::CloseBox),
                         closingName);

} // namespace
