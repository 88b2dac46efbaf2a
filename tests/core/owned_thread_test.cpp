#include "core/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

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
    EXPECT_FALSE(thread->stop_and_join(20ms));
    EXPECT_FALSE(thread->running());
  }  // destroying the owner does not wait for the body either
  release.count_down();
  for (int i = 0; i < 60000 && !ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace trovix
