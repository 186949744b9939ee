// Recording onto a disk without room, as a user meets it: the record folder lies on a small file system of
// the test's own (a tmpfs in a mount namespace of this process), full or below the low-space limit. Each
// press of the record button says "No enough space!" and leaves no file behind.
#include "UserFixture.h"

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
    // The record folder on a file system of the size, filled up to leave `free` bytes.
    void recordFolderOn(const char* size, std::uintmax_t free) {
        const std::filesystem::path record = folder / "record";
        std::filesystem::create_directories(record);
        ASSERT_EQ(::mount("tmpfs", record.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()), 0);
        mounted_ = true;
        std::ofstream filler(record / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (std::filesystem::space(record).available > free + block.size())
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
        while (filler && std::filesystem::space(record).available > free)
            filler.put('x').flush();
    }
    int recordings() {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "record"))
            n += entry.path().extension() == ".mp4";
        return n;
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
        recordFolderOn(c.size, c.free);
        if (HasFatalFailure())
            return;
        RunAsUser([&] {
            LogInByAddress();
            ASSERT_TRUE(
                onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
            const auto message = [] {
                return onscreen::OnUi([] { return onscreen::ShownMessage(L"Solvane Play"); })
                    .value_or(std::nullopt);
            };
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
            EXPECT_FALSE(onscreen::OnUi([] {
                             return static_cast<KQ_UI_VeloqDlg*>(Main())->RecordSwitch().IsOn();
                         }).value_or(true))
                << "nothing records";
        });
        EXPECT_EQ(recordings(), 0);
        unmount();
        std::filesystem::remove_all(folder / "record");
    }
}

} // namespace

int main(int argc, char** argv) {
    g_privateMounts = enterPrivateMounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
