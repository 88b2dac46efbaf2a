#include "analytics/queue.h"

#include <mutex>

#include "core/files.h"

namespace trovix {
namespace fs = std::filesystem;
namespace {

std::mutex& queue_file_lock() {
  static std::mutex lock;
  return lock;
}

// So that one bad byte never silently wipes every waiting event, a file that exists but is
// not a queue is moved aside instead of being dropped.
std::vector<Event> read_queue_or_set_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  if (auto text = read_file(path))
    if (auto events = parse_queue(*text)) return std::move(*events);
  set_aside_if_unreadable(path, [](std::string_view) { return false; });
  return {};
}

}  // namespace

std::vector<Event> take_queue_file(const fs::path& queue_path) {
  std::lock_guard lock(queue_file_lock());
  auto events = read_queue_or_set_aside(queue_path);
  std::error_code ec;
  fs::remove(queue_path, ec);
  // A file that stays (on Windows: another program has it open) keeps its events for the next
  // flush; sending them now would find them again there, and send them twice.
  if (ec) return {};
  return events;
}

bool requeue_to_file(const fs::path& queue_path, const std::vector<Event>& events) {
  if (events.empty()) return true;
  std::lock_guard lock(queue_file_lock());
  auto queue = read_queue_or_set_aside(queue_path);
  queue.insert(queue.end(), events.begin(), events.end());
  if (queue.size() > kQueueCap) queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(kQueueCap));
  (void)create_parent_folders(queue_path);
  return write_file_atomic(queue_path, queue_text(queue)).ok();
}

}  // namespace trovix
