/*
 * Checks how a channel ends from either side: a receiver drains queued values before it sees the
 * end, and a sender learns from send that the receiver is gone. A timed wait reports empty, not
 * closed, while a sender is still held.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace trovix {
namespace {

TEST(Channel, ClosedOnlyWhenEmptyAndNoSenderLeft) {
  auto [tx, rx] = make_channel<int>();
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx2.send(2));
  tx.reset();
  tx2.reset();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().status, Receiver<int>::Status::Closed);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().status, Receiver<int>::Status::Empty);
  rx.close();
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, DroppingLastSenderWakesWaitingReceiver) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([t = std::move(tx)]() mutable {
    t.send(7);
    t.reset();
  });
  EXPECT_EQ(rx.recv(), 7);
  // If the last reset did not end the wait, this would block and join would not be reached.
  EXPECT_EQ(rx.recv(), std::nullopt);
  sender.join();
}

TEST(Channel, RecvUntilTimesOutAsEmpty) {
  auto [tx, rx] = make_channel<int>();
  auto r = rx.recv_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  EXPECT_EQ(r.status, Receiver<int>::Status::Empty);
}

}  // namespace
}  // namespace trovix
