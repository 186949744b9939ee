// Recording onto a disk without room, as a user meets it: the record folder lies on a small file system of
// the test's own (a tmpfs in a mount namespace of this process), full or below the low-space limit. Each
// press of the record button says "No enough space!" and leaves no file behind; a disk that another
// program fills during a recording stops it with the same message and leaves a file that plays.
#include "UserFixture.h"

#include "tests/support/Ffprobe.h"
#include "tests/support/ReadFile.h"
#include "tests/support/recordsync/Mp4Boxes.h"

#include <QApplication>

#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

bool g_privateMounts = false;
constexpr unsigned kReturn = 0xff0d;

// A mount namespace of the process's own (a user namespace too where the test is not root), entered
// before any thread exists.
bool enterPrivateMounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class VeloqFullDisk : public VeloqUserTest {
protected:
    void SetUp() override {
        if (!g_privateMounts)
            GTEST_SKIP() << "no mount namespace of the test's own can be made here";
        VeloqUserTest::SetUp();
    }
    void TearDown() override { unmount(); }
    void unmount() {
        if (mounted_)
            ::umount2((folder / "record").c_str(), MNT_DETACH);
        mounted_ = false;
    }
    // The record folder on a file system of the size.
    void recordFolderOn(const char* size) {
        const std::filesystem::path record = folder / "record";
        std::filesystem::create_directories(record);
        ASSERT_EQ(::mount("tmpfs", record.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()), 0);
        mounted_ = true;
    }
    // Another program writes into the record folder until `free` bytes are left, or the disk is full.
    void fillUp(std::uintmax_t free) {
        const std::filesystem::path record = folder / "record";
        std::ofstream filler(record / "filler", std::ios::binary | std::ios::app);
        const std::string block(1 << 16, 'x');
        while (filler && std::filesystem::space(record).available > free + block.size())
            filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
        while (filler && std::filesystem::space(record).available > free)
            filler.put('x').flush();
    }
    int recordings() {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "record"))
            n += entry.path().extension() == ".mp4";
        return n;
    }
    std::optional<std::wstring> message() {
        return onscreen::OnUi([] { return onscreen::ShownMessage(L"Solvane Play"); }).value_or(std::nullopt);
    }
    bool recordSwitchOn() {
        return onscreen::OnUi([] { return static_cast<KQ_UI_VeloqDlg*>(Main())->RecordSwitch().IsOn(); })
            .value_or(true);
    }

private:
    bool mounted_ = false;
};

TEST_F(VeloqFullDisk, EachPressOfRecordSaysThereIsNoSpaceAndLeavesNoFile) {
    const struct {
        const char* name;
        const char* size;
        std::uintmax_t free;
    } cases[] = {{"full", "4m", 0}, {"below the low-space limit", "40m", 30u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recordFolderOn(c.size);
        if (HasFatalFailure())
            return;
        fillUp(c.free);
        RunAsUser([&] {
            LogInByAddress();
            ASSERT_TRUE(
                onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
            // The box the user answers from the keyboard: on the screen, with the keyboard.
            const auto answerable = [] {
                return onscreen::OnUi([] {
                           const auto shown = onscreen::ShownMessage();
                           return shown && shown->title == L"Solvane Play" && shown->takesKeys;
                       })
                    .value_or(false);
            };
            for (int press = 0; press < 2; ++press) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
                ASSERT_TRUE(onscreen::Eventually([&] { return message().has_value(); }, kShowTime))
                    << "the message shows";
                EXPECT_EQ(message().value_or(L""), L"No enough space!");
                EXPECT_EQ(recordings(), 0) << "press " << press;
                ASSERT_TRUE(onscreen::Eventually(answerable, kShowTime)) << "the message takes the keyboard";
                user->Key(kReturn);
                ASSERT_TRUE(onscreen::Eventually([&] { return !message().has_value(); }, kShowTime));
                // A user reads the message before pressing again: the next press is no double click.
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    onscreen::OnUi([] { return QApplication::doubleClickInterval(); }).value_or(500) + 200));
            }
            EXPECT_FALSE(recordSwitchOn()) << "nothing records";
        });
        EXPECT_EQ(recordings(), 0);
        unmount();
        std::filesystem::remove_all(folder / "record");
    }
}

// Another program fills the disk while a recording runs: the program says so and stops the recording. The
// file keeps every fragment that was complete in it when the disk filled, and more, and ends at a complete
// one: ffmpeg decodes it without an error, and the program plays it back with its pictures.
TEST_F(VeloqFullDisk, ADiskThatFillsDuringARecordingLeavesAFileThatPlays) {
    recordFolderOn("64m");
    if (HasFatalFailure())
        return;
    constexpr size_t kFragmentsBeforeFull = 3;
    std::filesystem::path file;
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        std::vector<uint8_t> before;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                const auto files = Recordings();
                if (files.size() != 1)
                    return false;
                file = files.front();
                before = readFile(file.string());
                size_t fragments = 0;
                for (const TopBox& box : topLevelBoxes(before))
                    fragments += box.type == "mdat";
                return fragments >= kFragmentsBeforeFull;
            },
            kShowTime))
            << "the recording's first fragments reach the disk";
        const size_t complete = completeFragmentsEnd(before);
        fillUp(0);
        // The message comes while the user does nothing: the user clicks its OK.
        EXPECT_EQ(onscreen::AnswerMessage(*user).value_or(L"(no message)"), L"No enough space!");
        ASSERT_TRUE(onscreen::Eventually([&] { return !message().has_value(); }, kShowTime));
        EXPECT_FALSE(recordSwitchOn()) << "the recording stopped";

        const std::vector<uint8_t> after = readFile(file.string());
        EXPECT_GE(after.size(), complete) << "every fragment complete when the disk filled is kept";
        EXPECT_TRUE(after.size() >= complete &&
                    std::equal(before.begin(), before.begin() + complete, after.begin()));
        EXPECT_EQ(completeFragmentsEnd(after), after.size()) << "the file ends at a complete fragment";
        EXPECT_EQ(runFfmpegErrors(file.string()), "");

        // Playing, the window shows Pause; a file it cannot play brings a message instead.
        ASSERT_TRUE(OpenFile(file));
        EXPECT_TRUE(onscreen::Eventually(
            [&] { return !Place(Main, IDC_BTN_PAUSE).isEmpty() && ShowsColourBars(user->Grab(VideoArea())); },
            kShowTime))
            << "the recording plays with its pictures";
        EXPECT_FALSE(onscreen::OnUi([] { return onscreen::ShownMessage(L"Solvane Player"); })
                         .value_or(std::nullopt)
                         .has_value());
    });
}

} // namespace

int main(int argc, char** argv) {
    g_privateMounts = enterPrivateMounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
