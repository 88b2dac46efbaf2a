#pragma once
// Starting threads one way, and threads with an owner that can stop them and wait for them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/result.h"

namespace trovix {

inline constexpr std::string_view SPAWN_FAILED = "failed to spawn thread";

// The text of a thread that could not be started: "failed to spawn thread: <the system's error>".
inline Error spawn_error(const std::system_error& error) {
  return make_error(std::string(SPAWN_FAILED) + ": " + error.code().message());
}

// How many threads this process let go when they missed their owner's bound. One that runs on
// may be inside a library's code, which the process's end must not unload under it.
inline std::atomic<int>& threads_let_go() {
  static std::atomic<int> count{0};
  return count;
}

// Starts `body` on a new thread (std::thread or std::jthread); the system's refusal becomes
// an error instead of an exception.
template <class Thread = std::thread, class Body>
Result<Thread> spawn_thread(Body&& body) {
  try {
    return Thread(std::forward<Body>(body));
  } catch (const std::system_error& error) {
    return spawn_error(error);
  }
}

// A thread whose body takes a stop request and ends soon after it. The owner asks it to stop
// and waits a bounded time; a body that has not ended by then is let go, so the owner never
// hangs on it. Destroying a running one asks it to stop and waits for it.
class OwnedThread {
 public:
  OwnedThread() = default;
  OwnedThread(OwnedThread&& other) noexcept
      : thread_(std::move(other.thread_)), ended_(std::move(other.ended_)), wake_(std::exchange(other.wake_, nullptr)) {}
  OwnedThread& operator=(OwnedThread&& other) {
    stop_and_join();
    thread_ = std::move(other.thread_);
    ended_ = std::move(other.ended_);
    wake_ = std::exchange(other.wake_, nullptr);
    return *this;
  }
  ~OwnedThread() { stop_and_join(); }

  // Starts `body(std::stop_token)`; "failed to spawn thread: …" when the system refuses.
  template <class Body>
  static Result<OwnedThread> start(Body&& body) {
    auto ended = std::make_shared<Ended>();
    auto thread = spawn_thread<std::jthread>([body = std::forward<Body>(body), ended](std::stop_token stop) mutable {
      body(std::move(stop));
      ended->mark();
    });
    if (!thread) return make_error(thread.error());
    return OwnedThread(std::move(*thread), std::move(ended));
  }

  // The same for a body that waits on something else than its stop token (a channel): `wake`
  // runs once, on the owner's side, when the stop is requested, and is let go right after, so
  // whatever it holds (a sender) does not outlive the request.
  template <class Body, class Wake>
  static Result<OwnedThread> start(Body&& body, Wake&& wake) {
    auto thread = start(std::forward<Body>(body));
    if (thread) thread->wake_ = std::forward<Wake>(wake);
    return thread;
  }

  // True while the thread is ours (started, and neither joined nor let go).
  bool running() const { return thread_.joinable(); }
  // True once the body has returned (or when nothing was started).
  bool ended() const {
    if (!ended_) return true;
    std::lock_guard lock(ended_->mutex);
    return ended_->ended;
  }
  void request_stop() {
    thread_.request_stop();
    if (wake_) std::exchange(wake_, nullptr)();
  }

  // Asks the body to stop and waits at most `wait` for it to end. True when it ended (it is
  // then joined) or never ran.
  bool stop_and_join(std::chrono::milliseconds wait) {
    if (!thread_.joinable()) return true;
    request_stop();
    std::unique_lock lock(ended_->mutex);
    if (!ended_->changed.wait_for(lock, wait, [&] { return ended_->ended; })) {
      lock.unlock();
      thread_.detach();
      ++threads_let_go();
      return false;
    }
    lock.unlock();
    thread_.join();
    return true;
  }

 private:
  struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    void mark() {
      {
        std::lock_guard lock(mutex);
        ended = true;
      }
      changed.notify_all();
    }
  };

  OwnedThread(std::jthread thread, std::shared_ptr<Ended> ended)
      : thread_(std::move(thread)), ended_(std::move(ended)) {}

  void stop_and_join() {
    if (!thread_.joinable()) return;
    request_stop();
    thread_.join();
  }

  std::jthread thread_;
  std::shared_ptr<Ended> ended_;
  std::function<void()> wake_;
};

}  // namespace trovix
