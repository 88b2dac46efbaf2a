// The bounded port list against a service that does not answer until it is let go.

#include "midi/port_lister.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace trovix {
namespace {

using namespace std::chrono_literals;

// A service whose listing waits until the gate opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> listings{0};

  void let_go() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

class GatedBackend final : public MidiBackend {
 public:
  explicit GatedBackend(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::vector<MidiPort> output_ports() override {
    ++gate_->listings;
    std::unique_lock lock(gate_->mutex);
    gate_->opened.wait(lock, [&] { return gate_->open; });
    return {{0, "loopMIDI Port"}};
  }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort&, std::string_view) override {
    return make_error("not here");
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(BoundedPortLister, AServiceThatDoesNotAnswerGivesNoNamesAndOneListingRunsAtATime) {
  auto gate = std::make_shared<Gate>();
  BoundedPortLister lister([gate] { return std::make_unique<GatedBackend>(gate); }, 500ms);

  for (int call = 0; call < 2; ++call) {
    const auto listed = lister.names();
    EXPECT_TRUE(listed.names.empty());
    EXPECT_EQ(listed.problem, "the MIDI service did not answer within 500 ms");
  }
  EXPECT_EQ(gate->listings.load(), 1) << "a second listing joined the one that hangs";

  gate->let_go();
  const auto listed = lister.names();
  EXPECT_THAT(listed.names, testing::ElementsAre("loopMIDI Port"));
  EXPECT_EQ(listed.problem, std::nullopt);
}

// The caller is not held while the service lists: the answer comes later, on another thread.
TEST(BoundedPortLister, TheNamesCanComeLaterWithoutHoldingTheCaller) {
  auto gate = std::make_shared<Gate>();
  BoundedPortLister lister([gate] { return std::make_unique<GatedBackend>(gate); }, std::chrono::hours(1));
  std::promise<BoundedPortLister::Names> answered;
  lister.names([&answered](BoundedPortLister::Names names) { answered.set_value(std::move(names)); });
  // Back here while the service still holds its listing.
  gate->let_go();
  auto names = answered.get_future();
  ASSERT_EQ(names.wait_for(20s), std::future_status::ready);
  EXPECT_THAT(names.get().names, testing::ElementsAre("loopMIDI Port"));
}

}  // namespace
}  // namespace trovix
