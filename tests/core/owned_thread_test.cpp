#include "core/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>

#include "core/channel.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThread, AStopRequestEndsTheBodyAndIsJoined) {
  std::atomic<bool> saw_stop{false};
  auto thread = OwnedThread::start([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
  });
  ASSERT_TRUE(thread) << thread.error();
  EXPECT_TRUE(thread->running());
  EXPECT_TRUE(thread->stop_and_join(60s));
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(thread->running());
  EXPECT_TRUE(thread->stop_and_join(0ms));  // nothing left to stop
}

TEST(OwnedThread, ABodyThatMissesTheBoundIsLetGoAndTheOwnerGoesOn) {
  std::latch release(1);
  std::atomic<bool> ended{false};
  {
    auto thread = OwnedThread::start([&](std::stop_token) {
      release.wait();
      ended = true;
    });
    ASSERT_TRUE(thread) << thread.error();
    const int let_go = threads_let_go();
    EXPECT_FALSE(thread->stop_and_join(20ms));
    EXPECT_FALSE(thread->running());
    EXPECT_EQ(threads_let_go(), let_go + 1);  // the process's end hears of it
  }  // destroying the owner does not wait for the body either
  release.count_down();
  for (int i = 0; i < 60000 && !ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ended);
}

// A body that waits on a channel is woken by the owner's wake, which is let go at once: the
// sender it held no longer keeps the channel open.
TEST(OwnedThread, TheWakeEndsABodyWaitingOnAChannelAndIsLetGo) {
  auto [tx, rx] = make_channel<int>();
  auto held = std::make_shared<int>(0);
  std::atomic<int> last{0};
  auto thread = OwnedThread::start(
      [&, rx = std::move(rx)](std::stop_token) mutable {
        while (auto value = rx.recv()) last = *value;
      },
      [tx = tx, held]() mutable { tx.send(-1); });
  ASSERT_TRUE(thread) << thread.error();
  tx.send(7);
  tx.reset();
  EXPECT_EQ(held.use_count(), 2);
  EXPECT_TRUE(thread->stop_and_join(60s));
  EXPECT_EQ(last, -1);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace trovix
