#pragma once
// The usage analytics client: events, one-time keys, flags and counters recorded in memory
// from any thread, analytics.json for what holds across runs, and batch uploads over HTTPS.
// It never reports an error to its callers; recording never touches the network.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analytics/event.h"
#include "analytics/state.h"
#include "analytics/timestamp.h"
#include "core/guarded.h"
#include "core/result.h"

namespace trovix {

struct AnalyticsConfig {
  // Base address of the service, "https://name" without a path; empty turns analytics off.
  std::string host;
  // Absent turns analytics off; an empty key counts as present.
  std::optional<std::string> api_key;
  std::filesystem::path mapping_path;  // analytics.json and the queue file lie beside it
  std::string anonymous_id;            // the installation identifier
  Clock clock = system_clock_seconds;
  std::chrono::milliseconds flush_interval = std::chrono::seconds(30);
  // Trusts this CA instead of the system's; only tests set it.
  std::filesystem::path ca_file;
};

class Analytics : public std::enable_shared_from_this<Analytics> {
 public:
  // Reads analytics.json (an invalid file counts as empty and is kept aside), sets the first
  // start's time when it is unknown and writes the file back, also when analytics is off.
  static std::shared_ptr<Analytics> open(AnalyticsConfig config);

  // Stops the flush thread and waits for the uploads in flight (each bounded by the request
  // time-out); a failed one puts its events back in the queue.
  ~Analytics();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  bool enabled() const { return enabled_; }

  // Records an event stamped now. Memory only.
  void track(std::string_view event, Properties properties = Properties::object());
  // True when the key is used for the first time in this installation (saved at once).
  bool once(std::string_view key);
  // True when the flag is raised for the first time in this run.
  bool flag(std::string_view name);
  void increment(std::string_view name);

  // The time of the installation's first start, or now when it is unknown.
  std::string first_seen();
  // The properties of "app_closed": "mappings_created", "session_secs", "used_gyro",
  // "used_presets", "used_rumble".
  Properties session_properties(std::uint64_t session_secs);
  void save_state();

  // The queue file's events followed by those recorded since the last take, oldest first.
  std::vector<Event> take_pending();

  // Takes every waiting event and uploads it on a thread of its own, returning at once.
  void flush();
  // Stops the periodic flush for good, then takes every waiting event, uploads it and returns
  // when that upload and every upload already in flight has ended. For the exit.
  void flush_blocking();
  // Flushes every flush interval from now on, until the client goes away. Does nothing when
  // analytics is off; fails with "failed to spawn thread".
  Status start_flush_thread();

 private:
  struct Memory {
    std::string distinct_id;
    std::vector<Event> pending;
    State state;
    std::set<std::string, std::less<>> flags;
    std::map<std::string, std::uint64_t, std::less<>> counters;
  };
  struct Upload {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct FlushTimer;

  explicit Analytics(AnalyticsConfig config, Memory memory);
  std::string now() const;
  void start_upload(std::vector<Event> batch);
  void deliver(std::vector<Event> batch);
  void keep_for_later(std::vector<Event> batch);
  void join_uploads();
  // Ends the flush thread after its current flush, if it runs one.
  void stop_flush_thread();

  const AnalyticsConfig config_;
  const bool enabled_;
  const std::filesystem::path state_path_;
  const std::filesystem::path queue_path_;
  Guarded<Memory> memory_;

  std::mutex uploads_mutex_;
  std::vector<Upload> uploads_;

  std::mutex flush_thread_mutex_;
  std::thread flush_thread_;
  std::shared_ptr<FlushTimer> flush_timer_;
};

}  // namespace trovix
