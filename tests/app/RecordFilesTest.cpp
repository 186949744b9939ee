// The files a recording leaves: those without media data (a disk that filled up, a start that got no
// picture) are removed, the first file and its rollovers alike; files with pictures stay.
#include "app/RecordFiles.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string box(const char* type, const std::string& body) {
    const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
    std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 8), static_cast<char>(size)};
    return out + type + body;
}

TEST(RecordFilesTest, FilesWithoutMediaDataGoAndTheOthersStay) {
    TempFolder folder;
    const std::string header = box("ftyp", "isom") + box("moov", std::string(40, '\0'));
    const struct {
        const char* name;
        std::string bytes;
        bool stays;
    } cases[] = {
        {"rec.mp4", "", false},                                                   // nothing written
        {"rec_01.mp4", header, false},                                            // the header only
        {"rec_02.mp4", header + box("moof", "x") + box("mdat", ""), false},       // an empty fragment
        {"rec_03.mp4", header + box("moof", "x") + box("mdat", "picture"), true}, // pictures
        {"rec_04.mp4", header + "\0\0\x10\0mdat", false},                         // cut short
    };
    for (const auto& c : cases)
        folder.write(c.name, c.bytes);
    RemoveEmptyRecordings((folder / "rec.mp4").wstring());
    for (const auto& c : cases)
        EXPECT_EQ(folder.exists(c.name), c.stays) << c.name;
}

TEST(RecordFilesTest, AMissingFileEndsTheRollovers) {
    TempFolder folder;
    folder.write("rec_02.mp4", ""); // after a gap: not this recording's
    RemoveEmptyRecordings((folder / "rec.mp4").wstring());
    EXPECT_TRUE(folder.exists("rec_02.mp4"));
}

} // namespace
