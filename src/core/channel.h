#pragma once
// Unbounded first-in first-out channel with any number of senders and one receiver.
// A send fails once the receiver is gone; the receiver learns that the channel is closed only
// when the queue is empty and no sender is left. Dropping either end wakes the other.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trovix {

namespace channel_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (or this sender was reset); the message is then dropped.
  bool send(T message) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  enum class Status { Value, Empty, Closed };
  struct Received {
    Status status;
    std::optional<T> value;
  };

  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next message; none once the channel is closed.
  std::optional<T> recv() { return recv_until(std::chrono::steady_clock::time_point::max()).value; }

  // Waits at most until `deadline`: a message, Empty on time-out, or Closed.
  Received recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    auto have_news = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      state_->ready.wait(lock, have_news);
    } else if (!state_->ready.wait_until(lock, deadline, have_news)) {
      return {Status::Empty, std::nullopt};
    }
    return take(lock);
  }

  // Never waits.
  Received try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Gives up the receiving end: later sends fail and queued messages are dropped.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

 private:
  Received take(std::unique_lock<std::mutex>&) {
    if (!state_->queue.empty()) {
      Received r{Status::Value, std::move(state_->queue.front())};
      state_->queue.pop_front();
      return r;
    }
    return {state_->senders == 0 ? Status::Closed : Status::Empty, std::nullopt};
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trovix
