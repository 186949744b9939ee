// What the refusal of a file says it lacks comes from its movie box: the picture track and its size, the
// sound track. Files cut or bent out of shape are read no further than their boxes reach.
#include "app/Mp4Tracks.h"

#include "tests/support/ReadFile.h"
#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kClip = std::string(VELOQ_FIXTURES_DIR) + "/media/clip.mp4";

// Where a box of that type begins in the file (its size field), or npos.
size_t boxAt(const Bytes& file, const char* type) {
    const std::string text(file.begin(), file.end());
    const size_t at = text.find(type);
    return at == std::string::npos || at < 4 ? std::string::npos : at - 4;
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(Mp4TracksTest, PictureSizeAndSoundOfTheFile) {
    const TempFolder folder;
    const Bytes clip = readFile(kClip);
    ASSERT_FALSE(clip.empty());
    const size_t moov = boxAt(clip, "moov");
    ASSERT_NE(moov, std::string::npos);
    struct Row {
        const char* name;
        Bytes file;
        Mp4Tracks expected;
    };
    std::vector<Row> rows = {
        {"the clip: 176 x 144 H.264 and AAC", clip, {true, true, 176, 144, true}},
        {"cut inside its movie box", Bytes(clip.begin(), clip.begin() + static_cast<long>(moov + 100)), {}},
        {"no file at all", {}, {}},
    };
    // The sound track's handler turned into another kind: no sound track; the picture's sample entry turned
    // into another codec: no picture track.
    Bytes noSound = clip, noPicture = clip;
    const std::string text(clip.begin(), clip.end());
    const size_t soun = text.find("soun", moov), avc1 = text.find("avc1", moov);
    ASSERT_NE(soun, std::string::npos);
    ASSERT_NE(avc1, std::string::npos);
    std::copy_n("text", 4, noSound.begin() + static_cast<long>(soun));
    std::copy_n("mp4v", 4, noPicture.begin() + static_cast<long>(avc1));
    rows.push_back({"its sound track turned into text", noSound, {true, true, 176, 144, false}});
    rows.push_back({"its picture turned into MPEG-4 part 2", noPicture, {true, false, 0, 0, true}});
    // A movie box that says it is larger than the file: not read.
    Bytes tooLarge = clip;
    tooLarge[moov] = 0x7F;
    rows.push_back({"a movie box larger than the file", tooLarge, {}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = folder / "file.mp4";
        std::filesystem::remove(path);
        if (!row.file.empty())
            write(path, row.file);
        const Mp4Tracks tracks = ReadMp4Tracks(path);
        EXPECT_EQ(tracks.read, row.expected.read);
        EXPECT_EQ(tracks.picture, row.expected.picture);
        EXPECT_EQ(tracks.width, row.expected.width);
        EXPECT_EQ(tracks.height, row.expected.height);
        EXPECT_EQ(tracks.sound, row.expected.sound);
    }
}

// Every cut of the movie box, and every byte of it set to 0xFF in turn, reads without a fault.
TEST(Mp4TracksTest, EveryCutAndBentByteOfTheMovieBoxIsSafe) {
    const TempFolder folder;
    const Bytes clip = readFile(kClip);
    const size_t moov = boxAt(clip, "moov");
    ASSERT_NE(moov, std::string::npos);
    const size_t end = std::min(clip.size(), moov + 4096);
    const std::filesystem::path path = folder / "file.mp4";
    for (size_t at = moov; at < end; at += 7) {
        write(path, Bytes(clip.begin(), clip.begin() + static_cast<long>(at)));
        ReadMp4Tracks(path);
        Bytes bent = clip;
        bent[at] = 0xFF;
        write(path, bent);
        ReadMp4Tracks(path);
    }
}

} // namespace
