#pragma once
// How every platform's host brings its view back, whatever draws it: a page whose process ended
// is loaded again and a browser that ended is started again, but only a few times in a row, so a
// page that crashes at every load ends in a message instead of a reload loop; and creating the
// view is tried again while the failure is one that passes by itself.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// At most `limit` recoveries in a row; a failure after `calm` without one starts the count again.
class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RecoveryBudget(int limit, Clock::duration calm) : limit_(limit), calm_(calm) {}

  // A failure at `now`: true while one more recovery is allowed.
  bool allow(Clock::time_point now = Clock::now()) {
    if (last_ && now - *last_ > calm_) used_ = 0;
    last_ = now;
    if (used_ >= limit_) return false;
    ++used_;
    return true;
  }
  int limit() const { return limit_; }

 private:
  int limit_;
  Clock::duration calm_;
  int used_ = 0;
  std::optional<Clock::time_point> last_;
};

// A page that ends this often without a minute's calm between is not loaded again.
inline RecoveryBudget page_reload_budget() { return {3, std::chrono::minutes(1)}; }
// The same for the browser behind the view: it is started afresh this often.
inline RecoveryBudget view_restart_budget() { return {3, std::chrono::minutes(1)}; }

// What the window says in place of a page given up after `budget` reloads; the program runs on.
inline std::string page_given_up_text(std::string_view title, const RecoveryBudget& budget) {
  const std::string name(title);
  return "The page of " + name + " ended " + std::to_string(budget.limit() + 1) +
         " times in a row and is not loaded again. The controller and MIDI still work; start " + name +
         " again to see the page.";
}

// Creating the view failed with `result` (an HRESULT) on try `attempt` (1 for the first): how long
// to wait before trying again, or none. Only failures that pass by themselves are tried again:
// the user data folder still held by the browser of a copy that is ending (0x800700AA, resource
// in use; 0x8007139F, not in the state for it) or a start cut short (E_ABORT). The waits double
// from 100 ms up to 1 s, about 5 s in all.
inline std::optional<std::chrono::milliseconds> view_creation_retry(std::uint32_t result, int attempt) {
  constexpr int TRIES = 8;
  if (result != 0x800700AAu && result != 0x8007139Fu && result != 0x80004004u) return std::nullopt;
  if (attempt < 1 || attempt >= TRIES) return std::nullopt;
  const auto wait = std::chrono::milliseconds(100) * (1 << (attempt - 1));
  return std::min<std::chrono::milliseconds>(wait, std::chrono::seconds(1));
}

}  // namespace trovix
