/*
 * Checks when a guarded value turns unusable: an exception that unwinds past a live guard poisons
 * it, and lock and snapshot then yield nothing.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace trovix {
namespace {

TEST(Guarded, UnwindingWhileHeldPoisonsForGood) {
  auto record = make_shared_record<int>(1);
  { **record->lock() = 2; }
  EXPECT_EQ(record->snapshot(), 2);
  EXPECT_THROW(
      {
        auto guard = record->lock();
        **guard = 3;
        throw std::runtime_error("fatal");
      },
      std::runtime_error);
  EXPECT_TRUE(record->poisoned());
  EXPECT_FALSE(record->lock().has_value());
  EXPECT_FALSE(record->snapshot().has_value());
}

TEST(Guarded, ExceptionCaughtInsideDoesNotPoison) {
  Guarded<int> record(0);
  {
    // The guard outlives the catch, so it is released with no exception in flight.
    auto guard = record.lock();
    try {
      throw 1;
    } catch (int) {
    }
  }
  EXPECT_FALSE(record.poisoned());
}

}  // namespace
}  // namespace trovix
