/*
 * Checks that a LockedFile has one holder at a time, a second Open waiting until the first holder
 * is destroyed. It also checks that Open refuses a symbolic link, a hard link or a folder at the
 * path, after which Truncate and Write fail too and the linked file is untouched.
 */
#include "platform/win32/FileLock.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(FileLockTest, ASecondHolderWaitsUntilTheFirstLetsGoAndThenEmptiesTheFile) {
    TempFolder temp;
    std::mutex mutex;
    std::vector<std::string> events;
    const auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        events.emplace_back(what);
    };
    // Declared outside the block so it can be joined after the first holder is destroyed at the
    // block's end, which is what lets go of the file.
    std::thread second;
    {
        platform::LockedFile first;
        ASSERT_TRUE(first.Open(L".\\shared.bmp"));
        second = std::thread([&] {
            platform::LockedFile file;
            ASSERT_TRUE(file.Open(L".\\shared.bmp"));
            note("second holds it");
            EXPECT_TRUE(file.Truncate() && file.Write("two", 3));
        });
        // However long the first holder takes, the second one only gets the file after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(first.Truncate() && first.Write("first holder", 12));
        // Noted before the holder is destroyed, so this note comes first only if the second Open
        // really waits for the release.
        note("first lets go");
    }
    second.join();
    EXPECT_EQ(events, (std::vector<std::string>{"first lets go", "second holds it"}));
    // The second holder's Truncate dropped the first holder's longer contents before its write.
    EXPECT_EQ(temp.read("shared.bmp"), "two");
}

TEST(FileLockTest, RefusesWhatIsNotAPlainFileOfItsOwnInThePlaceOfTheFile) {
    struct Case {
        const char* name;
        void (*arrange)(const TempFolder& temp);
    } cases[] = {
        {"a link to a file",
         [](const TempFolder& t) { std::filesystem::create_symlink(t / "victim", t / "x"); }},
        {"a second name of a file",
         [](const TempFolder& t) { std::filesystem::create_hard_link(t / "victim", t / "x"); }},
        {"a folder", [](const TempFolder& t) { std::filesystem::create_directory(t / "x"); }},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        temp.write("victim", "untouched");
        c.arrange(temp);
        platform::LockedFile file;
        EXPECT_FALSE(file.Open(L".\\x")) << c.name;
        EXPECT_FALSE(file.Truncate()) << c.name;
        EXPECT_FALSE(file.Write("over", 4)) << c.name;
        EXPECT_EQ(temp.read("victim"), "untouched") << c.name;
    }
}

} // namespace
