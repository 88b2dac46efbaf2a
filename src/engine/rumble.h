#pragma once
// Rumble patterns: timed pulses on the pad channel. One scheduler thread plays every pattern,
// with the pulses and pauses each pattern would have on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "messages/pad.h"
#include "mapping/mapping.h"

namespace trovix {

struct RumblePattern {
  int pulses = 0;
  std::uint8_t strength = 0;
  std::chrono::milliseconds pause{0};
};

// The pulses of a pattern; none for Rumble::Off.
std::optional<RumblePattern> rumble_pattern(Rumble rumble);

// Plays a pattern on a pad sender; false when it cannot be played (the pattern is skipped).
class RumblePlayer {
 public:
  virtual ~RumblePlayer() = default;
  virtual bool play(const RumblePattern& pattern, const PadSender& pad) = 0;
};

// The pulses waiting to be sent, ordered by time. Pure bookkeeping: time is given by the caller.
class PulseQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Pulse {
    Clock::time_point due;
    std::uint64_t order;  // keeps pulses due at the same moment in the order they were added
    std::uint8_t strength;
    std::shared_ptr<const PadSender> pad;  // the pattern's own sender, dropped after its last pulse
  };

  void add(const RumblePattern& pattern, const PadSender& pad, Clock::time_point now);
  // Removes and returns the pulses due at `now`, earliest first.
  std::vector<Pulse> take_due(Clock::time_point now);
  std::optional<Clock::time_point> next_due() const;
  bool empty() const { return pulses_.empty(); }

 private:
  std::vector<Pulse> pulses_;  // a heap, earliest on top
  std::uint64_t next_order_ = 0;
};

class RumbleScheduler final : public RumblePlayer {
 public:
  // Starts a thread running the given body; throws std::system_error when it cannot.
  using Spawn = std::function<std::thread(std::function<void()>)>;

  RumbleScheduler();
  explicit RumbleScheduler(Spawn spawn);
  ~RumbleScheduler() override;
  RumbleScheduler(const RumbleScheduler&) = delete;
  RumbleScheduler& operator=(const RumbleScheduler&) = delete;

  // The thread starts with the first pattern; when it cannot start, the pattern is skipped
  // and the next pattern tries again.
  bool play(const RumblePattern& pattern, const PadSender& pad) override;

 private:
  void run();

  Spawn spawn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  PulseQueue queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trovix
