#pragma once
// A record behind a mutex. A thread that unwinds out of a held lock through an exception
// leaves the record poisoned for the rest of the run; every later lock attempt sees that.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trovix {

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The held record, or none when it is poisoned (checked after the mutex is taken).
  std::optional<Guard> lock() {
    Guard guard(*this);
    if (poisoned_.load()) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  // A copy of the record, or none when it is poisoned.
  std::optional<T> snapshot() {
    auto guard = lock();
    if (!guard) return std::nullopt;
    return **guard;
  }

  bool poisoned() const { return poisoned_.load(); }
  // For tests and fatal paths that end a thread while they hold the record.
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// Shared records are passed around by reference counting.
template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

template <class T>
Shared<T> make_shared_record(T value = T{}) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

}  // namespace trovix
