/*
 * Turns a rumble setting into timed pulses and sends each one to the pad channel when its time
 * comes. A call to play puts the pattern's pulses into a heap under the mutex and wakes the
 * scheduler thread, which sleeps until the earliest is due. Patterns that overlap interleave by
 * time; none waits for another to finish.
 */
#include "engine/rumble.h"

#include <algorithm>
#include <system_error>

namespace trovix {
namespace {

// The heap functions put the greatest element on top, so ordering by "later" makes the earliest
// pulse the top one.
bool later(const PulseQueue::Pulse& a, const PulseQueue::Pulse& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.order > b.order;
}

}  // namespace

std::optional<RumblePattern> rumble_pattern(Rumble rumble) {
  using std::chrono::milliseconds;
  switch (rumble) {
    case Rumble::Off: return std::nullopt;
    case Rumble::Soft: return RumblePattern{1, 35, milliseconds(0)};
    case Rumble::Double: return RumblePattern{2, 45, milliseconds(150)};
    case Rumble::Triple: return RumblePattern{3, 45, milliseconds(150)};
  }
  return std::nullopt;
}

void PulseQueue::add(const RumblePattern& pattern, const PadSender& pad, Clock::time_point now) {
  auto own = std::make_shared<const PadSender>(pad);
  // Rumble::Triple, for example, gives pulses due 0, 150 and 300 ms after now.
  for (int i = 0; i < pattern.pulses; ++i) {
    pulses_.push_back({now + pattern.pause * i, next_order_++, pattern.strength, own});
    std::push_heap(pulses_.begin(), pulses_.end(), later);
  }
}

std::vector<PulseQueue::Pulse> PulseQueue::take_due(Clock::time_point now) {
  std::vector<Pulse> due;
  while (!pulses_.empty() && pulses_.front().due <= now) {
    std::pop_heap(pulses_.begin(), pulses_.end(), later);
    due.push_back(std::move(pulses_.back()));
    pulses_.pop_back();
  }
  return due;
}

std::optional<PulseQueue::Clock::time_point> PulseQueue::next_due() const {
  if (pulses_.empty()) return std::nullopt;
  return pulses_.front().due;
}

RumbleScheduler::RumbleScheduler()
    : RumbleScheduler([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

RumbleScheduler::RumbleScheduler(Spawn spawn) : spawn_(std::move(spawn)) {}

RumbleScheduler::~RumbleScheduler() {
  {
    // Set under the mutex, so the thread cannot miss it between its check of stopping_ and its
    // wait. Pulses still queued at that point are dropped.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool RumbleScheduler::play(const RumblePattern& pattern, const PadSender& pad) {
  if (pattern.pulses <= 0) return true;
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = spawn_([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  queue_.add(pattern, pad, PulseQueue::Clock::now());
  wake_.notify_all();
  return true;
}

void RumbleScheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto next = queue_.next_due();
    if (!next) {
      wake_.wait(lock);
      continue;
    }
    // A wake-up before the due time may mean a stop or an earlier pulse, so both are looked at
    // again.
    if (wake_.wait_until(lock, *next) == std::cv_status::no_timeout) continue;
    auto due = queue_.take_due(PulseQueue::Clock::now());
    lock.unlock();
    // Sends never block; a controller thread that is gone simply misses the pulse.
    for (const auto& pulse : due) pulse.pad->send(PadRumble{pulse.strength});
    // Lets go of a finished pattern's sender before the mutex is taken again.
    due.clear();
    lock.lock();
  }
}

}  // namespace trovix
