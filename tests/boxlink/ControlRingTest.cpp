// The control ring filled faster than the dispatcher reads it: while the dispatcher is held up (here in the
// player's restart after a source change), the box goes on sending. Nothing it sent is lost or cut, and a
// dispatcher that stays stuck past the bound ends the link rather than the messages.
#include "BoxRig.h"

#include <condition_variable>

namespace {

using testbox::Reply;

// More task notices than the control ring holds (128 bytes each).
constexpr int kNotices = 5000;
static_assert(kNotices * 128 > static_cast<int>(KQ_TCP_ControlChannel::kRingSize));

class ControlRing : public LoggedInTest {
protected:
    void SetUp() override {
        LoggedInTest::SetUp();
        rig->player.onRestart = [this] {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
        };
        rig->box.Script(BOX_CMD_SET_SOURCE, Reply{.value2 = 1}); // the box restarts its stream
    }
    void TearDown() override {
        releaseDispatcher();
        LoggedInTest::TearDown();
    }
    void releaseDispatcher() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    // The dispatcher is inside the player's restart, and the ring behind it is full.
    void holdDispatcherAndFillTheRing() {
        ASSERT_TRUE(channel().SendSetSource(window(), 'T'));
        ASSERT_TRUE(PumpUntilReal([&] {
            const auto calls = rig->player.calls();
            return std::find(calls.begin(), calls.end(), "restart") != calls.end();
        }));
        for (int i = 0; i < kNotices; ++i)
            rig->box.Send(testbox::TaskNotice(static_cast<std::uint8_t>(i)));
        // Full for the receiver, which reads up to 4096 bytes at a time and writes a read only into more
        // room than it takes: exactly 4096 bytes free stop a whole read.
        ASSERT_TRUE(PumpUntilReal([&] { return channel().ControlRing().Free() <= 4096; }));
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

TEST_F(ControlRing, NothingIsLostWhileTheDispatcherCatchesUp) {
    holdDispatcherAndFillTheRing();
    ASSERT_TRUE(channel().SendGetUsers(window())); // answered behind every notice
    releaseDispatcher();
    ASSERT_TRUE(PumpUntilReal([&] { return rig->dialog.count(WM_BOX_USERS_RECEIVED) == 1; }));
    const std::vector<Posted> notices = rig->main.of(WM_BOX_TASK_NOTICE);
    ASSERT_EQ(notices.size(), static_cast<std::size_t>(kNotices));
    // Each in its place: the box fills notice i's record with i + 1.
    for (int i = 0; i < kNotices; ++i)
        ASSERT_EQ(reinterpret_cast<const BYTE*>(notices[i].wParam)[0], static_cast<BYTE>(i + 1)) << i;
    EXPECT_EQ(rig->dialog.count(WM_BOX_SOURCE_CHANGED), 1);
    EXPECT_EQ(rig->main.count(WM_BOX_LINK_LOST), 0);
}

TEST_F(ControlRing, ADispatcherStuckPastTheBoundEndsTheLink) {
    holdDispatcherAndFillTheRing();
    // Ten seconds of the scaled clock; then the link is lost, once.
    ASSERT_TRUE(PumpUntilReal([&] { return rig->main.count(WM_BOX_LINK_LOST) == 1; }));
    releaseDispatcher();
    EXPECT_FALSE(channel().SendSetChannel(window(), 0x300)) << "the link is gone";
    platform::PumpFor(200);
    EXPECT_EQ(rig->main.count(WM_BOX_LINK_LOST), 1);
}

} // namespace
