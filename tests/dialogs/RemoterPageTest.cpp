// The Remoter page against the test box: a new profile, two keys learned into it through the remote pane,
// the store uploaded to the box and fetched back with the same keys.
#include "BoxSheetFixture.h"

#include "app/Panes.h"
#include "config/LoginFolder.h"
#include "dialogs/NewProfileDialog.h"
#include "dialogs/RemoterPage.h"
#include "platform/win32/Text.h"
#include "records/IrProfileBlob.h"
#include "records/IrProfileSteps.h"

namespace {

// Command values of frames sent to the test box, looked up with framesOf.
constexpr std::uint32_t kBeginIrLearning = 0xFDFD2080;
constexpr std::uint32_t kEndIrLearning = 0xFDFD2081;
constexpr std::uint32_t kLearnIrKey = 0xFDFD2082;

class RemoterPageTest : public BoxSheetFixture {
protected:
    // The learned keys of a profile, with their codes (a key not learned may be blank or carry its id).
    static std::vector<RemoterMapEntry> learned(const KQ_UI_IREntry& profile) {
        std::vector<RemoterMapEntry> keys;
        for (const RemoterMapEntry& e : profile.entries)
            if (e.learned)
                keys.push_back(e);
        return keys;
    }
    // A frame's payload starts with a length byte followed by that many name bytes.
    std::string payloadName(const testbox::ReceivedFrame& f) {
        return std::string(reinterpret_cast<const char*>(f.payload() + 1), f.payload()[0]);
    }
};

TEST_F(RemoterPageTest, KeysLearnedIntoANewProfileGoToTheBoxAndComeBackTheSame) {
    startProgram();
    loginByAddress();
    KQ_UI_RemotePaneDlg& pane = *app->m_pRemotePane;
    auto& keys = app->m_config.m_remoterMapping.keys;
    // The login history file records which profile is current for the logged-in user.
    const std::wstring history = GetLoginHistoryPath(app->m_config.m_userRecord.text1, g_userDataRoot);
    KQ_UI_IREntry sent;
    openSettings(ID_MENU_SETTING, [&](KQ_UI_Set_Sheet& sheet) {
        KQ_UI_Remoter_Page& page = sheet.m_remoterPage;
        ASSERT_TRUE(sheet.SetActivePage(&page));
        const auto status = [&] { return page.GetDlgItem(IDC_IR_STATUS)->GetWindowText(); };

        // The new-profile dialog gets the name and OK; IDCANCEL comes back only if OK leaves it
        // open.
        onModal[196] = [this](CDialog& d) {
            d.GetDlgItem(IDC_NP_NAME)->SetWindowText(L"Mine");
            click(d, IDOK);
            return INT_PTR{IDCANCEL};
        };
        click(page, IDC_IR_NEW);
        auto& list = *static_cast<CListCtrl*>(page.GetDlgItem(IDC_IR_LIST));
        ASSERT_EQ(list.GetItemCount(), 1);
        EXPECT_EQ(list.GetItemText(list.GetNextItem(-1, LVNI_SELECTED), 0), L"Mine");
        EXPECT_EQ(ReadHistoryProfile(history), L"Mine") << "the current profile";

        click(page, IDC_IR_LEARN);
        // pumpUntil runs the message loop until the condition holds or it gives up.
        ASSERT_TRUE(pumpUntil([&] { return !framesOf(kBeginIrLearning).empty(); }));
        EXPECT_EQ(payloadName(framesOf(kBeginIrLearning)[0]), "Mine");
        ASSERT_TRUE(pane.IsLearning());
        EXPECT_TRUE(pane.IsWindowVisible()) << "the pane to learn on";
        EXPECT_FALSE(page.GetDlgItem(IDC_IR_LEARN)->IsWindowEnabled());
        // Another key than the one learning takes clicks again once the box has answered.
        const auto answered = [&](int key) { return pane.GetDlgItem(key + 1)->IsWindowEnabled() != FALSE; };
        for (const int key : {1050, 1060}) {
            pane.SendMessage(WM_COMMAND, MAKEWPARAM(key, BN_CLICKED), 0);
            ASSERT_FALSE(answered(key));
            ASSERT_TRUE(pumpUntil([&] { return answered(key); })) << key;
            // The value sent is the key's id minus 1042: 1050 gives 8, and 1060 gives 18.
            EXPECT_EQ(framesOf(kLearnIrKey).back().value, static_cast<std::uint32_t>(key - 1042));
            EXPECT_EQ(payloadName(framesOf(kLearnIrKey).back()), "Mine");
            EXPECT_EQ(keys.at(key).learned, 0) << "the PC has no code of the key before the box's IR data";
        }
        KQ_UI_IREntry learning;
        ASSERT_TRUE(g_irProfileStore.GetProfile(L"Mine", learning));
        EXPECT_TRUE(learned(learning).empty());
        click(page, IDC_IR_STOP);
        ASSERT_TRUE(pumpUntil([&] { return !framesOf(kEndIrLearning).empty(); }));
        EXPECT_FALSE(pane.IsLearning());
        // The profile takes the codes the box learned before it can go back to the box.
        ASSERT_TRUE(pumpUntil([&] { return page.GetDlgItem(IDC_IR_UPLOAD)->IsWindowEnabled() != FALSE; }));
        ASSERT_TRUE(g_irProfileStore.GetProfile(L"Mine", sent));
        // Profile entries are indexed from 1043: key 1050 is entry 7, and key 1060 is entry 17.
        EXPECT_EQ(sent.entries[1050 - 1043].learned, 1);
        EXPECT_EQ(sent.entries[1060 - 1043].learned, 1);
        ASSERT_EQ(learned(sent).size(), 2u);
        // The second learned key is 1060, whose key number is 1060 - 1042 = 18.
        EXPECT_EQ(learned(sent)[1].code[0], 18) << "a learned code starts with its key number";
        const RemoterMapEntry second = learned(sent)[1];
        EXPECT_EQ(testbox::Bytes(std::begin(second.code), std::end(second.code)), testbox::IrCode(18))
            << "the code the box learned";
        KQ_UI_IRProfileStore onDisk;
        // The profile file is read back independently and must hold the same entry as the store in
        // memory.
        ASSERT_EQ(onDisk.ReadProfileArchive(g_irProfileStore.path), 1) << "the profile file was written";
        EXPECT_EQ(onDisk.profiles.at(L"Mine"), sent);

        click(page, IDC_IR_UPLOAD);
        ASSERT_TRUE(pumpUntil([&] { return status() == text(L"KQ_S_IR_UPLOADED"); }));
        IrProfileBlob blob;
        // The blob built locally from the store must match, byte for byte, the IR data the test
        // box kept.
        ASSERT_EQ(BuildProfileUploadBlob(g_irProfileStore, blob), IrBlobResult::Built);
        testbox::Bytes kept;
        testBox.Records([&](testbox::BoxRecordsSide& r) { kept = r.IrData(); });
        EXPECT_EQ(kept, testbox::Bytes(blob.start.get(), blob.start.get() + blob.written));

        // The PC forgets the profile; the box's data brings it back.
        g_irProfileStore.RemoveProfile(L"Mine");
        app->m_config.m_remoterMapping.ClearKeyMap();
        click(page, IDC_IR_FETCH);
        ASSERT_TRUE(pumpUntil([&] { return status() == text(L"KQ_S_IR_FETCHED"); }));
        KQ_UI_IREntry back;
        ASSERT_TRUE(g_irProfileStore.GetProfile(L"Mine", back));
        EXPECT_EQ(learned(back), learned(sent));
        EXPECT_EQ(list.GetItemText(list.GetNextItem(-1, LVNI_SELECTED), 0), L"Mine");
        EXPECT_EQ(keys.at(1050).learned, 1) << "the current profile is in the key map again";
        EXPECT_EQ(keys.at(1060).learned, 1);
        // A key that was never learned stays unlearned after the fetch.
        EXPECT_EQ(keys.at(1051).learned, 0);
    });
}

// A name the box's code page cannot write would reach the box as "TV?": the dialog refuses it, naming the
// character, and stays open; a '?' typed is the user's own.
TEST_F(RemoterPageTest, AProfileNameWithACharacterTheBoxCannotTakeIsRefusedNamingIt) {
    startProgram();
    loginByAddress();
    openSettings(ID_MENU_SETTING, [&](KQ_UI_Set_Sheet& sheet) {
        KQ_UI_Remoter_Page& page = sheet.m_remoterPage;
        ASSERT_TRUE(sheet.SetActivePage(&page));
        // The same name with '?' typed in its place is accepted, so only a character the code page
        // must replace is refused.
        for (const std::wstring name : {L"TV\u03a9", L"TV?"}) {
            SCOPED_TRACE(platform::ToUtf8(name));
            messages.clear();
            onModal[196] = [&](CDialog& d) {
                d.GetDlgItem(IDC_NP_NAME)->SetWindowText(name);
                click(d, IDOK);
                return INT_PTR{IDCANCEL};
            };
            click(page, IDC_IR_NEW);
            // A refused name leaves no profile and exactly one message; an accepted one leaves the
            // profile and no message.
            const bool refused = name != L"TV?";
            EXPECT_EQ(g_irProfileStore.HasProfile(name), !refused);
            ASSERT_EQ(messages.size(), refused ? 1u : 0u);
            if (refused) {
                std::wstring expected = text(L"KQ_S_IR_NAME_CHARACTER");
                expected.replace(expected.find(L"%s"), 2, L"\"\u03a9\" (U+03A9)");
                EXPECT_EQ(messages[0].text, expected);
            }
        }
    });
}

} // namespace
