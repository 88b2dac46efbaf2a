#pragma once
// The records that set-up registers for the commands, each found by the parameter name the
// commands know it by: "state", "analytics" and "path". The page never sends them.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace trovix {

class Analytics;
struct AppState;

class ManagedRecords {
 public:
  void manage_state(std::shared_ptr<AppState> state);
  void manage_analytics(std::shared_ptr<Analytics> analytics);
  void manage_path(std::filesystem::path mapping_path);

  // None until registered.
  std::shared_ptr<AppState> state() const;
  std::shared_ptr<Analytics> analytics() const;
  std::optional<std::filesystem::path> path() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<Analytics> analytics_;
  std::optional<std::filesystem::path> path_;
};

}  // namespace trovix
