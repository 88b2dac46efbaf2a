/*
 * Keeps the registered records behind one mutex, so set-up can register them while other threads
 * ask for them.
 */
#include "lib/managed_records.h"

namespace trovix {

void ManagedRecords::manage_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void ManagedRecords::manage_analytics(std::shared_ptr<Analytics> analytics) {
  std::lock_guard lock(mutex_);
  analytics_ = std::move(analytics);
}

void ManagedRecords::manage_path(std::filesystem::path mapping_path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(mapping_path);
}

// Returns a copy of the pointer, so the record stays alive for the caller even if another is
// registered meanwhile.
std::shared_ptr<AppState> ManagedRecords::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<Analytics> ManagedRecords::analytics() const {
  std::lock_guard lock(mutex_);
  return analytics_;
}

std::optional<std::filesystem::path> ManagedRecords::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

}  // namespace trovix
