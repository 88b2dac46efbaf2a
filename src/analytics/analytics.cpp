/*
 * Collects events in memory and uploads them in batches on short-lived threads, with a queue file
 * as the fallback. A flush joins the queued events with the pending ones and starts an upload; a
 * batch that cannot be sent goes back to the file or, failing that, to memory. Callers, the
 * periodic flush thread and the uploads share memory_ under its own lock, while the upload list
 * and the flush thread each have a mutex. Without an API key or a host no event is recorded or
 * sent, but the state file is still written on opening.
 */
#include "analytics/analytics.h"

#include <condition_variable>
#include <system_error>

#include "analytics/queue.h"
#include "analytics/upload.h"
#include "core/files.h"
#include "core/log.h"
#include "core/owned_thread.h"

namespace trovix {

// Held through a shared_ptr by both the client and the flush thread, so the mutex and condition
// variable outlive the client when that thread is detached.
struct Analytics::FlushTimer {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
};

std::shared_ptr<Analytics> Analytics::open(AnalyticsConfig config) {
  const auto state_path = sibling_path(config.mapping_path, "analytics.json");
  Memory memory;
  if (auto text = read_file(state_path))
    if (auto state = parse_state(*text)) memory.state = std::move(*state);
  // Set only when the loaded state has none, so the date of the first run survives later ones. The
  // clock and anonymous_id must be read before config is moved below.
  if (!memory.state.first_seen) memory.state.first_seen = timestamp_text(config.clock());
  memory.distinct_id = memory.state.identified.value_or(config.anonymous_id);

  // The client must be owned by a shared_ptr, because start_flush_thread takes a weak_from_this.
  std::shared_ptr<Analytics> client(new Analytics(std::move(config), std::move(memory)));
  client->save_state();
  return client;
}

Analytics::Analytics(AnalyticsConfig config, Memory memory)
    : config_(std::move(config)),
      enabled_(config_.api_key.has_value() && !config_.host.empty()),
      state_path_(sibling_path(config_.mapping_path, "analytics.json")),
      queue_path_(sibling_path(config_.mapping_path, "analytics_queue.json")),
      memory_(std::move(memory)) {}

// The order matters: a periodic flush after the uploads were joined could start another thread
// that uses this object. Joining is also required because destroying a joinable std::thread ends
// the program.
Analytics::~Analytics() {
  stop_flush_thread();
  join_uploads();
}

void Analytics::stop_flush_thread() {
  std::thread flusher;
  {
    std::lock_guard lock(flush_thread_mutex_);
    // The handle is moved out under the lock and joined after it is released; a repeated call
    // finds nothing to join.
    flusher = std::move(flush_thread_);
    if (flush_timer_) {
      std::lock_guard timer_lock(flush_timer_->mutex);
      flush_timer_->stopped = true;
      flush_timer_->wake.notify_all();
    }
  }
  if (flusher.joinable()) {
    // The flush thread may itself drop the last reference while it flushes.
    if (flusher.get_id() == std::this_thread::get_id())
      flusher.detach();
    else
      flusher.join();
  }
}

std::string Analytics::now() const { return timestamp_text(config_.clock()); }

void Analytics::track(std::string_view event, Properties properties) {
  if (!enabled_) return;
  auto memory = memory_.lock();
  if (!memory) return;
  (*memory)->pending.push_back(
      Event{std::string(event), (*memory)->distinct_id, std::move(properties), now()});
}

// True only for the first use of a key, across runs too, because the set of keys is part of the
// saved state. The lock's scope ends before save_state, which takes the same lock itself.
bool Analytics::once(std::string_view key) {
  if (!enabled_) return false;
  {
    auto memory = memory_.lock();
    if (!memory || !(*memory)->state.once.emplace(key).second) return false;
  }
  save_state();
  return true;
}

// Like once, but the name is not saved, so it counts as new again in the next run.
bool Analytics::flag(std::string_view name) {
  if (!enabled_) return false;
  auto memory = memory_.lock();
  return memory && (*memory)->flags.emplace(name).second;
}

void Analytics::increment(std::string_view name) {
  if (!enabled_) return;
  auto memory = memory_.lock();
  if (!memory) return;
  auto& counters = (*memory)->counters;
  auto it = counters.find(name);
  if (it == counters.end()) it = counters.emplace(std::string(name), 0).first;
  ++it->second;
}

std::string Analytics::first_seen() {
  {
    auto memory = memory_.lock();
    if (memory && (*memory)->state.first_seen) return *(*memory)->state.first_seen;
  }
  return now();
}

// Flags never raised are reported as false and a missing counter as 0; if memory_ cannot be
// locked, only session_secs is returned.
Properties Analytics::session_properties(std::uint64_t session_secs) {
  Properties properties = Properties::object();
  properties["session_secs"] = session_secs;
  auto memory = memory_.lock();
  if (!memory) return properties;
  const auto& flags = (*memory)->flags;
  for (const char* name : {"used_gyro", "used_presets", "used_rumble"})
    properties[name] = flags.contains(std::string_view(name));
  const auto& counters = (*memory)->counters;
  const auto created = counters.find(std::string_view("mappings_created"));
  properties["mappings_created"] = created == counters.end() ? 0 : created->second;
  return properties;
}

void Analytics::save_state() {
  // Held until the file is replaced, so that two savers cannot leave an older state on top of a
  // newer one.
  auto memory = memory_.lock();
  if (!memory) return;
  (void)create_parent_folders(state_path_);
  // An unreadable or invalid file is kept aside as analytics.json.bad before it is replaced.
  log_if_failed(replace_file(state_path_, state_text((*memory)->state),
                             [](std::string_view text) { return parse_state(text).ok(); }),
                "analytics.json not saved");
}

std::vector<Event> Analytics::take_pending() {
  // The queue file's events go first, since they were left over from earlier batches.
  std::vector<Event> batch = take_queue_file(queue_path_);
  auto memory = memory_.lock();
  if (!memory) return batch;
  auto& pending = (*memory)->pending;
  batch.insert(batch.end(), std::make_move_iterator(pending.begin()),
               std::make_move_iterator(pending.end()));
  pending.clear();
  return batch;
}

void Analytics::flush() {
  if (!enabled_) return;
  auto batch = take_pending();
  if (!batch.empty()) start_upload(std::move(batch));
}

// Returns once each upload has either been sent or been put back by keep_for_later. Periodic
// flushing stays off afterwards until start_flush_thread is called again.
void Analytics::flush_blocking() {
  if (!enabled_) return;
  // A periodic take after this one would start an upload that nothing waits for.
  stop_flush_thread();
  auto batch = take_pending();
  if (!batch.empty()) start_upload(std::move(batch));
  join_uploads();
}

void Analytics::start_upload(std::vector<Event> batch) {
  {
    std::lock_guard lock(uploads_mutex_);
    // Finished uploads are cleared away here, so the list does not grow with each flush. The flag
    // is the thread's last act, so the join hardly waits.
    std::erase_if(uploads_, [](Upload& upload) {
      if (!upload.done->load()) return false;
      upload.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      // The thread gets its own copy, so that the events can still be kept when it cannot start.
      std::thread thread([this, batch, done] {
        deliver(batch);
        done->store(true);
      });
      uploads_.push_back(Upload{std::move(thread), std::move(done)});
      return;
    } catch (const std::system_error&) {
    }
  }
  // Reached only when the thread could not start, and after uploads_mutex_ is released, so file
  // work does not hold up other uploads.
  keep_for_later(std::move(batch));
}

void Analytics::deliver(std::vector<Event> batch) {
  const UploadTarget target{config_.host, config_.ca_file};
  // Dereferencing api_key relies on enabled_, which both flush methods test before they start an
  // upload.
  if (!post_batch(target, upload_body(*config_.api_key, batch))) keep_for_later(std::move(batch));
}

void Analytics::keep_for_later(std::vector<Event> batch) {
  if (requeue_to_file(queue_path_, batch)) return;
  // The queue file cannot be written: the events wait in memory for the next flush.
  auto memory = memory_.lock();
  if (!memory) return;
  auto& pending = (*memory)->pending;
  // Returned events are older than those pending, so they go in front; with three more than
  // kQueueCap, the three at the front are then dropped.
  pending.insert(pending.begin(), std::make_move_iterator(batch.begin()),
                 std::make_move_iterator(batch.end()));
  // Memory is bounded like the queue file: the newest events stay.
  if (pending.size() > kQueueCap)
    pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(kQueueCap));
}

void Analytics::join_uploads() {
  for (;;) {
    std::vector<Upload> uploads;
    {
      std::lock_guard lock(uploads_mutex_);
      // Taking the list out lets start_upload continue during the joins, hence another round for
      // whatever it added meanwhile.
      uploads.swap(uploads_);
    }
    if (uploads.empty()) return;
    for (auto& upload : uploads) upload.thread.join();
  }
}

Status Analytics::start_flush_thread() {
  if (!enabled_) return {};
  std::lock_guard lock(flush_thread_mutex_);
  if (flush_thread_.joinable()) return {};
  auto timer = std::make_shared<FlushTimer>();
  // The weak reference keeps the thread from prolonging the client's life; it ends when it finds
  // the client gone.
  auto thread = spawn_thread([client = weak_from_this(), timer, interval = config_.flush_interval] {
    std::unique_lock lock(timer->mutex);
    // A time-out yields false and leads to a flush, the first after one full interval; being
    // stopped yields true and ends the loop.
    while (!timer->wake.wait_for(lock, interval, [&] { return timer->stopped; })) {
      // Released while flushing, because stop_flush_thread needs this mutex and may run on this
      // very thread if the last reference is dropped here.
      lock.unlock();
      if (auto analytics = client.lock()) analytics->flush();
      else return;
      lock.lock();
    }
  });
  if (!thread) return make_error(thread.error());
  flush_thread_ = std::move(*thread);
  flush_timer_ = std::move(timer);
  return {};
}

}  // namespace trovix
