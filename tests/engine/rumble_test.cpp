/*
 * Checks the rumble patterns in three layers: the table that turns a Rumble into pulses, the
 * PulseQueue that orders pulses by time, and the RumbleScheduler that sends them from a thread of
 * its own. The queue is driven with made-up time points, so its cases need no waiting. The
 * scheduler cases run on the real clock and read the pulses from the receiving end of a pad
 * channel.
 */
#include "engine/rumble.h"

#include <gtest/gtest.h>

#include <system_error>

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Clock = PulseQueue::Clock;

TEST(Rumble, PatternTable) {
  EXPECT_FALSE(rumble_pattern(Rumble::Off));
  struct Row {
    Rumble rumble;
    int pulses;
    int strength;
    std::chrono::milliseconds pause;
  };
  for (const Row& row : {Row{Rumble::Soft, 1, 35, 0ms}, Row{Rumble::Double, 2, 45, 150ms},
                         Row{Rumble::Triple, 3, 45, 150ms}}) {
    auto p = rumble_pattern(row.rumble);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pulses, row.pulses);
    EXPECT_EQ(p->strength, row.strength);
    EXPECT_EQ(p->pause, row.pause);
  }
}

TEST(Rumble, QueueInterleavesPatternsByTime) {
  auto [tx, rx] = make_channel<PadCommand>();
  PulseQueue queue;
  // Any fixed point serves as the origin, since the queue sees time only through its arguments.
  const Clock::time_point t0{};
  queue.add(*rumble_pattern(Rumble::Triple), tx, t0);
  queue.add(*rumble_pattern(Rumble::Soft), tx, t0 + 100ms);
  queue.add(*rumble_pattern(Rumble::Double), tx, t0 + 100ms);

  struct Expect {
    std::chrono::milliseconds at;
    std::vector<int> strengths;
  };
  // Triple falls due at 0, 150 and 300 ms, Soft at 100 ms, Double at 100 and 250 ms. At 100 ms two
  // pulses tie and come out in the order they were added, 35 before 45.
  const std::vector<Expect> steps{{0ms, {45}},  {99ms, {}},  {100ms, {35, 45}},
                                  {150ms, {45}}, {249ms, {}}, {250ms, {45}},
                                  {300ms, {45}}};
  for (const auto& step : steps) {
    std::vector<int> got;
    for (const auto& p : queue.take_due(t0 + step.at)) got.push_back(p.strength);
    EXPECT_EQ(got, step.strengths) << step.at.count() << " ms";
  }
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.next_due());
}

TEST(Rumble, SchedulerSendsPulsesApartOnThePadChannel) {
  auto [tx, rx] = make_channel<PadCommand>();
  RumbleScheduler scheduler;
  // A pulse is never sent before its time, however late it is read.
  const auto start = Clock::now();
  ASSERT_TRUE(scheduler.play(*rumble_pattern(Rumble::Double), tx));
  // With the test's own sender gone, only the scheduler can keep the channel open, which the
  // Closed check at the end depends on.
  tx.reset();
  for (int i = 0; i < 2; ++i) {
    auto got = rx.recv_until(Clock::now() + 5s);
    ASSERT_EQ(got.status, Receiver<PadCommand>::Status::Value);
    EXPECT_EQ(*got.value, PadCommand(PadRumble{45}));
    // Pulse 0 may come at once, pulse 1 no earlier than 150 ms after the start.
    EXPECT_GE(Clock::now() - start, i * 150ms) << "pulse " << i;
  }
  // The pattern's own sender is dropped after its last pulse: the channel closes.
  EXPECT_EQ(rx.recv_until(Clock::now() + 5s).status, Receiver<PadCommand>::Status::Closed);
}

TEST(Rumble, PatternThatCannotStartIsSkippedAndTheNextOneTriesAgain) {
  int attempts = 0;
  // Stands in for thread creation: the first attempt throws as if the system had no threads left,
  // later ones start a real thread.
  RumbleScheduler scheduler([&](std::function<void()> body) {
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  auto [tx, rx] = make_channel<PadCommand>();
  EXPECT_FALSE(scheduler.play(*rumble_pattern(Rumble::Triple), tx));
  EXPECT_TRUE(scheduler.play(*rumble_pattern(Rumble::Soft), tx));
  auto got = rx.recv_until(Clock::now() + 5s);
  ASSERT_EQ(got.status, Receiver<PadCommand>::Status::Value);
  EXPECT_EQ(*got.value, PadCommand(PadRumble{35}));
  tx.reset();
  EXPECT_EQ(rx.recv_until(Clock::now() + 5s).status, Receiver<PadCommand>::Status::Closed);
}

}  // namespace
}  // namespace trovix
