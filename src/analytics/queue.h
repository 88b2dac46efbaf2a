#pragma once
// analytics_queue.json: events that wait for a later upload, at most 500, oldest first.
// Every take and requeue is one indivisible step for the whole process.

#include <filesystem>
#include <vector>

#include "analytics/event.h"

namespace trovix {

inline constexpr std::size_t kQueueCap = 500;

// Empties the queue file into a list (file order). A file that cannot be read as a queue
// gives nothing and is moved aside to "<name>.bad" rather than deleted.
std::vector<Event> take_queue_file(const std::filesystem::path& queue_path);

// Appends the events behind those in the file, keeps the newest kQueueCap and rewrites the
// file (creating its folder). False when the file could not be written.
bool requeue_to_file(const std::filesystem::path& queue_path, const std::vector<Event>& events);

}  // namespace trovix
