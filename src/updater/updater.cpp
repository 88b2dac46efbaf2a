#include "updater/updater.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "updater/minisign.h"

namespace trovix {
namespace {

// A name nobody can guess or have made before us in the private folder.
std::string random_name() {
  std::random_device random;
  std::string name = "trovix-update-";
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    name += part;
  }
  return name;
}

// The downloaded installer: removed unless it was kept for the started program.
class DownloadFile {
 public:
  static Result<DownloadFile> create(const std::filesystem::path& folder) {
    std::error_code error;
    const auto path = folder / random_name();
    if (std::filesystem::exists(path, error) || error) return make_error("cannot create the download file");
    DownloadFile file(path);
    if (!file.out_) return make_error("cannot create the download file in " + folder.string());
    return file;
  }
  DownloadFile(DownloadFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), out_(std::move(other.out_)), keep_(other.keep_) {}
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile() {
    out_.close();
    std::error_code ignored;
    if (!keep_ && !path_.empty()) std::filesystem::remove(path_, ignored);
  }

  bool write(std::string_view data) { return static_cast<bool>(out_.write(data.data(), std::ssize(data))); }
  // Closed before it is read back or run: a program still open for writing cannot start.
  Status finish() {
    out_.close();
    if (!out_) return make_error("cannot write the update");
    return {};
  }
  Status make_executable() {
    std::error_code error;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
    if (error) return make_error("cannot mark the update executable: " + error.message());
    return {};
  }
  void keep() { keep_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit DownloadFile(std::filesystem::path path)
      : path_(std::move(path)), out_(path_, std::ios::binary | std::ios::trunc) {}
  std::filesystem::path path_;
  std::ofstream out_;
  bool keep_ = false;
};

}  // namespace

Updater::Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, ProgramStarter start)
    : settings_(std::move(settings)), http_(std::move(http)), start_(std::move(start)) {}

Result<Json> Updater::check() {
  if (settings_.manifest_url.empty()) return Json(nullptr);
  if (auto key = check_minisign_public_key(settings_.public_key); !key)
    return make_error("updates cannot be verified: " + key.error());
  const auto current = parse_version(settings_.current_version);
  if (!current) return make_error("this program's version is not a semantic version");

  auto response = http_->get(settings_.manifest_url);
  if (!response) return make_error("update check failed: " + response.error());
  if (response->status == 204) return Json(nullptr);
  if (response->status < 200 || response->status > 299)
    return make_error("update check failed: the server answered " + std::to_string(response->status));
  auto release = read_manifest(response->body, settings_.platform, *current);
  if (!release) return make_error(release.error());
  if (!*release) return Json(nullptr);

  std::lock_guard lock(mutex_);
  const std::uint64_t rid = next_rid_++;
  const Release& kept = releases_.emplace(rid, std::move(**release)).first->second;
  return Json{{"rid", rid},
              {"version", kept.version},
              {"currentVersion", current->text()},
              {"date", kept.date},
              {"body", kept.notes}};
}

Status Updater::download_and_install(std::uint64_t rid, const UpdateEvents& on_event) {
  Release release;
  {
    std::lock_guard lock(mutex_);
    const auto found = releases_.find(rid);
    if (found == releases_.end()) return make_error("no update is known under id " + std::to_string(rid));
    if (installing_) return make_error("an update is already being installed");
    installing_ = true;
    release = found->second;
  }
  Status done = install(release, on_event);
  std::lock_guard lock(mutex_);
  installing_ = false;
  return done;
}

Status Updater::install(const Release& release, const UpdateEvents& on_event) {
  if (settings_.download_folder.empty()) return make_error("no private folder to download the update into");
  auto file = DownloadFile::create(settings_.download_folder);
  if (!file) return make_error(file.error());

  bool write_failed = false;
  DownloadSink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    on_event(Json{{"event", "Started"}, {"data", std::move(data)}});
  };
  sink.chunk = [&](std::string_view chunk) {
    if (cancelled_) return false;
    if (!file->write(chunk)) {
      write_failed = true;
      return false;
    }
    on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };
  const Status downloaded = http_->download(release.url, sink);
  if (write_failed) return make_error("update download failed: cannot write the file");
  if (!downloaded) return make_error("update download failed: " + downloaded.error());
  on_event(Json{{"event", "Finished"}});

  if (auto closed = file->finish(); !closed) return closed;
  const auto contents = read_file(file->path());
  if (!contents) return make_error("cannot read the downloaded update: " + contents.error());
  if (auto verified = verify_minisign(*contents, release.signature, settings_.public_key); !verified)
    return make_error("update refused: " + verified.error());
  if (auto executable = file->make_executable(); !executable) return executable;

  if (auto started = start_({file->path().string()}); !started)
    return make_error("cannot start the update: " + started.error());
  file->keep();  // the installer is running from it
  return {};
}

}  // namespace trovix
