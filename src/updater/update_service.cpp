/*
 * Runs each updater call on a thread of its own and hands the result to the caller's callback
 * there; when no thread starts, the callback gets an error on the calling thread instead.
 */
#include "updater/update_service.h"

#include <system_error>

namespace trovix {

UpdateService::~UpdateService() {
  // This comes before the joins so that a running download stops at its next chunk; otherwise they
  // would wait for the whole transfer.
  updater_->cancel();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.thread.join();
}

namespace {
constexpr const char* NO_THREAD = "cannot start the updater's thread";
}

void UpdateService::check(std::function<void(Result<Json>)> done) {
  // Shared, because the callback must still be usable here after run() has taken and dropped the
  // lambda.
  auto answer = std::make_shared<std::function<void(Result<Json>)>>(std::move(done));
  if (!run([this, answer] { (*answer)(updater_->check()); })) (*answer)(make_error(NO_THREAD));
}

void UpdateService::download_and_install(std::uint64_t rid, UpdateEvents on_event, std::function<void(Status)> done) {
  auto answer = std::make_shared<std::function<void(Status)>>(std::move(done));
  if (!run([this, rid, on_event = std::move(on_event), answer] {
        (*answer)(updater_->download_and_install(rid, on_event));
      }))
    (*answer)(make_error(NO_THREAD));
}

bool UpdateService::run(std::function<void()> work) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Calls that have ended are joined here, so the list stays short.
  std::erase_if(workers_, [](Worker& w) {
    // Only workers whose work has returned are joined, so the lock is held just briefly.
    if (!*w.finished) return false;
    w.thread.join();
    return true;
  });
  try {
    workers_.push_back({std::thread([work = std::move(work), finished] {
                          work();
                          *finished = true;
                        }),
                        finished});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace trovix
