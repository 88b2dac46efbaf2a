#pragma once
// Self-update: looks for a newer release in the feed's manifest, downloads its installer into
// a private file, and starts it only after its minisign signature verifies against the key
// this build trusts and names that release and this platform. The bytes started are the bytes
// verified; the file goes after use. Nothing unsigned, older or foreign is ever run.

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
#include "platform/private_download.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

namespace trovix {

struct UpdaterSettings {
  std::string manifest_url;  // empty: updates are off and nothing is fetched
  std::string public_key;    // base64 of the minisign .pub file
  std::string current_version;
  std::string platform;                   // the manifest's platform key, "linux-x86_64"
  std::filesystem::path download_folder;  // a folder only this user can enter
  std::vector<std::string> installer_arguments = update_installer_arguments();
  std::uint64_t download_limit = 256 * 1024 * 1024;  // an installer larger than this is refused
};

// Starts the verified installer with these arguments; the program passes start_installer.
using InstallerStarter = std::function<Status(PrivateDownload& installer, const std::vector<std::string>& arguments)>;
Status start_installer(PrivateDownload& installer, const std::vector<std::string>& arguments);
// One progress message for the page: {"event": "Started" | "Progress" | "Finished", "data"}.
using UpdateEvents = std::function<void(const Json& message)>;

class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, InstallerStarter start = start_installer);

  // Null when there is no newer release for this platform (or updates are off); otherwise
  // {rid, version, currentVersion, date, body}, the release kept under `rid` for the install.
  // A release whose signature does not name its version and this platform is an error.
  Result<Json> check();

  // Downloads the release kept under `rid`, verifies it and starts it. Success means the
  // installer runs and this program should leave. One install at a time.
  Status download_and_install(std::uint64_t rid, const UpdateEvents& on_event);

  // Breaks off a running download (it then fails and leaves no file).
  void cancel() { cancelled_ = true; }

 private:
  Status install(const Release& release, const UpdateEvents& on_event);
  Result<MinisignSignature> check_signature_names(const Release& release) const;

  UpdaterSettings settings_;
  std::shared_ptr<HttpClient> http_;
  InstallerStarter start_;
  std::mutex mutex_;
  std::map<std::uint64_t, Release> releases_;
  std::uint64_t next_rid_ = 1;
  bool installing_ = false;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace trovix
