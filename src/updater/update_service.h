#pragma once
// The updater's calls run off the caller's thread: each returns at once and reports through
// its callback, from a thread the service owns and joins.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "updater/updater.h"

namespace trovix {

class UpdateService {
 public:
  explicit UpdateService(std::unique_ptr<Updater> updater) : updater_(std::move(updater)) {}
  // Breaks off a running download and waits for every call.
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  void check(std::function<void(Result<Json>)> done);
  void download_and_install(std::uint64_t rid, UpdateEvents on_event, std::function<void(Status)> done);

 private:
  // False when no thread could be started.
  bool run(std::function<void()> work);

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::unique_ptr<Updater> updater_;
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace trovix
