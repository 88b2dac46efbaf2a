#pragma once
// Saves that fail: the commands answer as if they worked (their replies are fixed), so the user
// hears of it on the page's engine notice instead. The first file that cannot be written puts
// up one notice with the reason; it stays until every file that failed has been written again,
// and comes back with the next failure when another notice took its place meanwhile. An empty
// notice takes the last one back; while ours is up, it only keeps that one from coming back.
//
// Every page event passes through it, which is how it knows what the page shows last.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/result.h"

namespace trovix {

inline constexpr std::string_view SAVE_FAILED_NOTICE = "Changes cannot be saved: ";

class SaveReport final : public EventSink {
 public:
  // `page`: where page events go; none: failures are only logged.
  explicit SaveReport(std::shared_ptr<EventSink> page = nullptr) : page_(std::move(page)) {}

  void emit(std::string_view event, const Json& payload) override;
  void emit_text(std::string_view event, std::string_view payload) override;

  // The outcome of a save of `file` (a file name such as "mapping.json"); a failure is logged.
  void saved(std::string_view file, const Status& status);

 private:
  // Another notice reached the page.
  void notice_shown(std::string_view message);

  std::shared_ptr<EventSink> page_;
  std::mutex mutex_;  // held while a notice goes out, so the page sees them in this order
  std::set<std::string, std::less<>> failing_;
  bool shown_ = false;          // our notice is the last the page got
  std::string other_;           // the last other notice, shown again when ours goes
};

}  // namespace trovix
