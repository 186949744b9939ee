/*
 * Checks that ReplaceFileWhole puts the new contents in place whole, with the asked mode, under
 * both flush choices, and that a failed replace leaves what was there as it was, with no temporary
 * file behind.
 */
#include "platform/win32/AtomicFile.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Counts the entries directly in a folder, not in its subfolders; used to show that no temporary
// file is left.
std::size_t entriesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(AtomicFileTest, ReplacesTheFileWholeWithItsModeAndLeavesNothingElse) {
    TempFolder temp;
    // Each pass rewrites the old file first, so both flush choices start from the same longer
    // contents.
    for (const platform::FileFlush flush : {platform::FileFlush::No, platform::FileFlush::BeforeRename}) {
        temp.write("a/file", "the old contents, longer than the new");
        const std::string bytes = "new";
        ASSERT_TRUE(platform::ReplaceFileWhole(temp / "a/file", bytes.data(), bytes.size(), 0640, flush));
        EXPECT_EQ(temp.read("a/file"), "new");
        struct stat st {};
        ASSERT_EQ(::stat((temp / "a/file").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u); // not the temporary file's 0600
        EXPECT_EQ(entriesIn(temp / "a"), 1u); // no temporary file
        // A null buffer with size zero makes a new, empty file.
        ASSERT_TRUE(platform::ReplaceFileWhole(temp / "a/made", nullptr, 0, 0644, flush));
        EXPECT_EQ(temp.read("a/made"), "");
        // Removed so that the next pass's count of one entry still holds.
        std::filesystem::remove(temp / "a/made");
    }
}

TEST(AtomicFileTest, AFailedReplaceLeavesWhatWasThere) {
    TempFolder temp;
    const std::string bytes = "new";
    EXPECT_FALSE(platform::ReplaceFileWhole(temp / "missing/file", bytes.data(), bytes.size(), 0644,
                                            platform::FileFlush::No));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(temp.exists("missing"));
    // A folder that is not empty cannot be renamed over: the write fails after the temporary file was made.
    temp.write("a/file/inside", "kept");
    EXPECT_FALSE(platform::ReplaceFileWhole(temp / "a/file", bytes.data(), bytes.size(), 0644,
                                            platform::FileFlush::BeforeRename));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(temp.read("a/file/inside"), "kept");
    // The one entry left is the folder itself.
    EXPECT_EQ(entriesIn(temp / "a"), 1u);
}

} // namespace
