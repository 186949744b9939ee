// A recording whose disk fills while it is written: wherever the write fails (in the movie header, in a
// fragment's index or its media data, right at a fragment's end, in the last fragment written at the close,
// in the index of the whole file), the file keeps exactly what came before its last complete fragment and
// plays without an error, already when the write failed (a program that dies then leaves it so). The disk
// is full at a chosen byte: the process's file size limit.
#include "tests/media/FileRecording.h"
#include "tests/media/RecorderTestSupport.h"
#include "tests/support/Ffprobe.h"
#include "tests/support/fakes/FileSizeLimit.h"
#include "tests/support/recordsync/Mp4Boxes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

class Mp4FullDisk : public ::testing::Test {
protected:
    static constexpr int kLoops = 3;

    static void SetUpTestSuite() {
        folder_ = new ScratchFolder;
        ASSERT_TRUE(filerecording::makeRecording(folder_->wfile("whole.mp4"), kLoops));
        whole_ = new Bytes(readFile(folder_->file("whole.mp4")));
        boxes_ = new std::vector<TopBox>(topLevelBoxes(*whole_));
    }
    static void TearDownTestSuite() {
        delete boxes_;
        delete whole_;
        delete folder_;
    }

    // The nth top-level box of the type in the whole file.
    static const TopBox& box(const char* type, int nth = 0) {
        for (const TopBox& b : *boxes_)
            if (b.type == type && nth-- == 0)
                return b;
        ADD_FAILURE() << "no " << type;
        return boxes_->front();
    }
    static int count(const char* type) {
        int n = 0;
        for (const TopBox& b : *boxes_)
            n += b.type == type;
        return n;
    }

    static ScratchFolder* folder_;
    static Bytes* whole_;
    static std::vector<TopBox>* boxes_;
};

ScratchFolder* Mp4FullDisk::folder_ = nullptr;
Bytes* Mp4FullDisk::whole_ = nullptr;
std::vector<TopBox>* Mp4FullDisk::boxes_ = nullptr;

TEST_F(Mp4FullDisk, TheFileEndsAtItsLastCompleteFragmentAndPlays) {
    ASSERT_GE(count("moof"), 6) << "a recording of several fragments";
    ASSERT_EQ(box("moof").begin, box("moov").end);
    ASSERT_EQ(boxes_->back().type, "mfra");
    ASSERT_EQ(boxes_->back().end, whole_->size());
    EXPECT_EQ(runFfmpegErrors(folder_->file("whole.mp4")), "");

    const int last = count("moof") - 1;
    const struct {
        const char* name;
        std::function<size_t()> fullAt; // the byte that no longer fits
        bool failsInTheClose;
    } cases[] = {
        {"in the movie header", [] { return box("moov").begin + 40; }, false},
        {"in the first fragment's index", [] { return box("moof").begin + 20; }, false},
        {"in the second fragment's media data",
         [] { return (box("mdat", 1).begin + box("mdat", 1).end) / 2; }, false},
        {"right behind the third fragment", [] { return box("mdat", 2).end; }, false},
        {"one byte into the fourth fragment", [] { return box("moof", 3).begin + 1; }, false},
        {"in the last fragment, written at the close",
         [last] { return (box("mdat", last).begin + box("mdat", last).end) / 2; }, true},
        {"in the index of the whole file", [] { return box("mfra").begin + 16; }, true},
        {"at the index's last byte", [] { return whole_->size() - 1; }, true},
    };
    for (const auto& c : cases) {
        const size_t fullAt = c.fullAt();
        const size_t kept = completeFragmentsEnd(std::span(*whole_).first(fullAt));
        SCOPED_TRACE(std::string(c.name) + ": full at byte " + std::to_string(fullAt) + ", " +
                     std::to_string(kept) + " kept");
        const std::string path = folder_->file("full.mp4");
        bool writeFailed = false;
        {
            const FileSizeLimit full(fullAt);
            EXPECT_FALSE(filerecording::makeRecording(folder_->wfile("full.mp4"), kLoops, [&] {
                writeFailed = true;
                EXPECT_EQ(readFile(path).size(), kept) << "already when the write failed";
            })) << "the recording sees the full disk";
        }
        EXPECT_EQ(writeFailed, !c.failsInTheClose);
        const Bytes file = readFile(path);
        EXPECT_EQ(file.size(), kept);
        EXPECT_TRUE(file.size() <= whole_->size() && std::equal(file.begin(), file.end(), whole_->begin()))
            << "what came before is kept";
        if (kept > box("moov").end) {
            EXPECT_EQ(runFfmpegErrors(path), "");
        }
    }
}

} // namespace
