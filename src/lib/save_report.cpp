/*
 * Passes page events on and fits its own failure notice in among the engine notices. `emit` and
 * `saved` share one state under `mutex_`: the files that fail, whether our notice is up, and the
 * last other notice. Events of other kinds go straight through without the lock.
 */
#include "lib/save_report.h"

#include "core/log.h"
#include "engine/events.h"

namespace trovix {

void SaveReport::emit(std::string_view event, const Json& payload) {
  if (event != event_name::ENGINE_NOTICE) {
    if (page_) page_->emit(event, payload);
    return;
  }
  std::lock_guard lock(mutex_);
  const auto message = payload.find("message");
  const std::string_view text = message != payload.end() && message->is_string()
                                    ? std::string_view(message->get_ref<const std::string&>())
                                    : std::string_view();
  // A notice taken back while ours covers it is not shown again when ours goes.
  if (text.empty() && shown_) {
    other_.clear();
    return;
  }
  notice_shown(text);
  if (page_) page_->emit(event, payload);
}

void SaveReport::emit_text(std::string_view event, std::string_view payload) {
  if (event != event_name::ENGINE_NOTICE) {
    if (page_) page_->emit_text(event, payload);
    return;
  }
  // Parsed so that a notice sent as text updates the same state; text that does not parse is
  // dropped.
  if (auto value = parse_json(payload)) emit(event, *value);
}

// The caller holds `mutex_`; it must not be locked again here, as a std::mutex is not recursive.
void SaveReport::notice_shown(std::string_view message) {
  shown_ = false;
  other_ = message;
}

// If mapping.json and then presets.json fail, one notice goes out. Saving mapping.json leaves it
// up, and saving presets.json then sends `other_`.
void SaveReport::saved(std::string_view file, const Status& status) {
  if (!status) log_line(std::string(file) + " not saved: " + status.error());
  std::lock_guard lock(mutex_);
  std::string message;
  if (!status) {
    failing_.emplace(file);
    if (shown_) return;
    message = std::string(SAVE_FAILED_NOTICE) + status.error();
  } else {
    const auto was = failing_.find(file);
    if (was == failing_.end()) return;
    failing_.erase(was);
    // With `shown_` false another notice has replaced ours, and it must not be overwritten.
    if (!failing_.empty() || !shown_) return;
    // Ours goes; the page shows what it showed before, or nothing.
    message = other_;
  }
  shown_ = !status;
  if (page_) page_->emit(event_name::ENGINE_NOTICE, engine_notice_json(message));
}

}  // namespace trovix
