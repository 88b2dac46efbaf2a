// One copy at a time, on both systems (Windows under wine): the claims of one configuration
// folder, made from threads of this test as later starts would make them.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif

namespace trovix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A later start: its claim, made on a thread of its own as in another process.
std::future<std::unique_ptr<InstanceClaim>> later_start(const fs::path& folder) {
  return std::async(std::launch::async, [folder] {
    auto claim = claim_single_instance(folder);
    EXPECT_TRUE(claim.ok()) << claim.error();
    return claim ? std::move(*claim) : nullptr;
  });
}

TEST(SingleInstance, ALaterStartShowsTheFirstWindowAndEndsWhileAnotherFolderIsItsOwnCopy) {
  TempDir config, other;
  auto first = claim_single_instance(config.path());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(*first);
  std::atomic<int> shown{0};
  (*first)->on_show_request([&] {
    ++shown;
    return true;
  });

  EXPECT_EQ(later_start(config.path()).get(), nullptr);
  EXPECT_EQ(later_start(config.path()).get(), nullptr);
  EXPECT_EQ(shown, 2);
  auto elsewhere = later_start(other.path()).get();
  EXPECT_NE(elsewhere, nullptr) << "a copy with another configuration folder";
  EXPECT_EQ(shown, 2);

  // Once the first copy let go (its exit step, or a restart), the next start is the copy.
  first->reset();
  EXPECT_NE(later_start(config.path()).get(), nullptr);
}

TEST(SingleInstance, ACopyWithoutAWindowIsAskedAgainUntilItLetsGo) {
  TempDir config;
  auto first = claim_single_instance(config.path());
  ASSERT_TRUE(first.ok() && *first);
  std::promise<void> asked;
  std::atomic<bool> told{false};
  (*first)->on_show_request([&] {
    if (!told.exchange(true)) asked.set_value();
    return false;  // starting, or ending: no window yet
  });
  auto later = later_start(config.path());
  ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
  // The copy ends (as after a close, or before a restart starts the program again).
  first->reset();
  ASSERT_EQ(later.wait_for(60s), std::future_status::ready);
  EXPECT_NE(later.get(), nullptr) << "the later start took over once the copy let go";
}

#ifndef _WIN32
TEST(SingleInstance, AProgramStartedByTheCopyDoesNotKeepTheClaim) {
  // The restart executes the program anew, and the web view's processes can outlive it.
  TempDir config;
  auto first = claim_single_instance(config.path());
  ASSERT_TRUE(first.ok() && *first);
  ChildProcess child({"sleep", "60"});
  ASSERT_TRUE(child.started());
  first->reset();
  EXPECT_NE(later_start(config.path()).get(), nullptr);
}
#endif

}  // namespace
}  // namespace trovix
