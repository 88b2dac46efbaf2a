#pragma once
// Self-update: looks for a newer release in the feed's manifest, downloads its installer into
// a private file, and starts it only after its minisign signature verifies against the key
// this build trusts. A file that fails any step is deleted; nothing unsigned is ever run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "updater/http.h"
#include "updater/manifest.h"

namespace trovix {

struct UpdaterSettings {
  std::string manifest_url;  // empty: updates are off and nothing is fetched
  std::string public_key;    // base64 of the minisign .pub file
  std::string current_version;
  std::string platform;                   // the manifest's platform key, "linux-x86_64"
  std::filesystem::path download_folder;  // a folder only this user can enter
};

// Starts a program detached with this argument vector (never through a shell).
using ProgramStarter = std::function<Status(const std::vector<std::string>& argv)>;
// One progress message for the page: {"event": "Started" | "Progress" | "Finished", "data"}.
using UpdateEvents = std::function<void(const Json& message)>;

class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, ProgramStarter start);

  // Null when there is no newer release for this platform (or updates are off); otherwise
  // {rid, version, currentVersion, date, body}, the release kept under `rid` for the install.
  Result<Json> check();

  // Downloads the release kept under `rid`, verifies it and starts it. Success means the
  // installer runs and this program should leave. One install at a time.
  Status download_and_install(std::uint64_t rid, const UpdateEvents& on_event);

  // Breaks off a running download (it then fails and leaves no file).
  void cancel() { cancelled_ = true; }

 private:
  Status install(const Release& release, const UpdateEvents& on_event);

  UpdaterSettings settings_;
  std::shared_ptr<HttpClient> http_;
  ProgramStarter start_;
  std::mutex mutex_;
  std::map<std::uint64_t, Release> releases_;
  std::uint64_t next_rid_ = 1;
  bool installing_ = false;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace trovix
