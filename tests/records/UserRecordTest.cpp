/*
 * Tests KQ_UI_UserRecord's Save and Load of Setup/userec.urc: every field and the login-id list
 * survive a round trip, strings take the archive form, and the file is readable by its owner only.
 * A damaged file makes Load fail and keeps what was read before. AddLoginId skips an id that is
 * already listed with the same case.
 */
#include "records/UserRecord.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class UserRecordTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(temp / "Setup"); }
    std::string file() { return temp.read("Setup/userec.urc"); }
    TempFolder temp;
};

KQ_UI_UserRecord sample() {
    KQ_UI_UserRecord r;
    r.text1 = L"AB23456789";
    r.text2 = L"admin";
    r.text3 = L"s\u00e9cret";
    r.value = static_cast<std::int32_t>(0xC0A80102u);
    r.text4 = std::wstring(300, L'h'); // long enough for the 16-bit length form
    r.AddLoginId(L"AB23456789");
    r.AddLoginId(L"127.0.0.1");
    r.AddLoginId(L"ab23456789"); // differs in case only: a second entry
    r.AddLoginId(L"127.0.0.1");  // equal: not added again
    return r;
}

TEST_F(UserRecordTest, SaveAndLoadRoundTripEveryFieldAndTheList) {
    const KQ_UI_UserRecord saved = sample();
    EXPECT_EQ(saved.loginIds.size(), 3u);
    ASSERT_EQ(saved.Save(), 1);
    KQ_UI_UserRecord loaded;
    ASSERT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.text1, saved.text1);
    EXPECT_EQ(loaded.text2, saved.text2);
    EXPECT_EQ(loaded.text3, saved.text3);
    EXPECT_EQ(loaded.value, saved.value);
    EXPECT_EQ(loaded.text4, saved.text4);
    EXPECT_EQ(loaded.loginIds, saved.loginIds);
    // The archive form: 0xFF, 0xFFFE, the length, UTF-16LE.
    const std::string bytes = file();
    // Text1 is 10 characters long, short enough for a one-byte length, and its first UTF-16LE unit
    // begins with 0x41.
    EXPECT_EQ(bytes.substr(0, 5), std::string("\xFF\xFE\xFF\x0A\x41", 5));
    struct stat st {};
    ASSERT_EQ(::stat((temp / "Setup/userec.urc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // it holds a password
}

TEST_F(UserRecordTest, DamagedFilesFailAndKeepWhatWasReadBefore) {
    ASSERT_EQ(sample().Save(), 1);
    const std::string whole = file();
    struct Case {
        const char* name;
        std::string bytes;
        bool loaded;
        std::size_t ids;
    };
    // Each case starts from seven ids, so an untouched list stays at 7. A cut in the password
    // fails before the list is read. A cut 3 bytes from the end still leaves the stored count of
    // 3. The count, found as 03 00 00 00 and raised to 0x7FFFFFFF with nothing behind it, fails
    // and leaves the list unchanged. Text1, read first, is kept in every case.
    const std::vector<Case> cases = {
        {"cut in the password", whole.substr(0, 40), false, 7},
        {"cut in the list", whole.substr(0, whole.size() - 3), false, 3},
        {"huge count",
         whole.substr(0, whole.find(std::string("\x03\x00\x00\x00", 4))) + std::string("\xFF\xFF\xFF\x7F", 4),
         false, 7},
    };
    for (const Case& c : cases) {
        temp.write("Setup/userec.urc", c.bytes);
        KQ_UI_UserRecord r;
        r.loginIds = {L"a", L"b", L"c", L"d", L"e", L"f", L"g"};
        EXPECT_EQ(r.Load(), c.loaded ? 1 : 0) << c.name;
        EXPECT_EQ(r.text1, L"AB23456789") << c.name;
        EXPECT_EQ(r.loginIds.size(), c.ids) << c.name;
    }
}

TEST_F(UserRecordTest, MissingFileOrFolderAndAnEmptyList) {
    KQ_UI_UserRecord r;
    // With no file, Load fails and leaves text1 empty.
    EXPECT_EQ(r.Load(), 0);
    EXPECT_TRUE(r.text1.empty());
    KQ_UI_UserRecord empty;
    ASSERT_EQ(empty.Save(), 1);
    KQ_UI_UserRecord loaded;
    loaded.loginIds = {L"x"};
    // An empty saved list replaces the loaded record's {x} with nothing.
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_TRUE(loaded.loginIds.empty());
    std::filesystem::remove_all(temp / "Setup");
    // Save does not make the folder, so it fails once Setup is gone.
    EXPECT_EQ(empty.Save(), 0);
}

} // namespace
