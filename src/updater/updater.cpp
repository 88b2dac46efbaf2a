/*
 * Takes an update from manifest to running installer in two calls. check() fetches the manifest,
 * tests what the signature claims and keeps the release under a new id; download_and_install()
 * looks that id up and lets install() fetch, hash, verify and start the file. The mutex guards the
 * release map, the id counter and the installing flag, and is not held during the transfer.
 * cancelled_ is atomic because the download callback reads it without that lock.
 */
#include "updater/updater.h"

#include <utility>

#include "updater/minisign.h"

namespace trovix {

Status start_installer(PrivateDownload& installer, const std::vector<std::string>& arguments) {
  return installer.start(arguments);
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, InstallerStarter start)
    : settings_(std::move(settings)), http_(std::move(http)), start_(std::move(start)) {}

Result<Json> Updater::check() {
  if (settings_.manifest_url.empty()) return Json(nullptr);
  if (auto key = check_minisign_public_key(settings_.public_key); !key)
    return make_error("updates cannot be verified: " + key.error());
  const auto current = parse_version(settings_.current_version);
  if (!current) return make_error("this program's version is not a semantic version");

  auto response = http_->get(settings_.manifest_url);
  if (!response) return make_error("update check failed: " + response.error());
  // 204 lies inside the range accepted below but brings no manifest to parse, so it is answered
  // first.
  if (response->status == 204) return Json(nullptr);
  if (response->status < 200 || response->status > 299)
    return make_error("update check failed: the server answered " + std::to_string(response->status));
  auto release = read_manifest(response->body, settings_.platform, *current);
  if (!release) return make_error(release.error());
  // There are two layers here: a failed result is a manifest error, while a good result holding
  // nothing means no release to offer.
  if (!*release) return Json(nullptr);
  if (auto signed_release = check_signature_names(**release); !signed_release) return make_error(signed_release.error());

  std::lock_guard lock(mutex_);
  const std::uint64_t rid = next_rid_++;
  // This refers into the map, so the answer is built while the lock is still held.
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
    // The flag, not the mutex, shuts out a second install, so check() can run during a long
    // download. The release stays in the map, and its id can be used again after a failed attempt.
    installing_ = true;
    release = found->second;
  }
  Status done = install(release, on_event);
  std::lock_guard lock(mutex_);
  installing_ = false;
  return done;
}

// Runs in check() so that an unusable release is not offered, and again in install() to get the
// parsed signature before any byte is fetched.
Result<MinisignSignature> Updater::check_signature_names(const Release& release) const {
  auto signature = read_minisign_signature(release.signature, settings_.public_key);
  if (!signature) return make_error("update refused: " + signature.error());
  if (auto named = check_signed_release(signature->trusted_comment, release.version, settings_.platform); !named)
    return make_error("update refused: " + named.error());
  // The file is checked as it arrives, so only a signature of its hash will do.
  if (!signature->prehashed) return make_error("update refused: a legacy signature (minisign -l) cannot be checked as the file arrives");
  return signature;
}

Status Updater::install(const Release& release, const UpdateEvents& on_event) {
  if (settings_.download_folder.empty()) return make_error("no private folder to download the update into");
  const auto signature = check_signature_names(release);
  if (!signature) return make_error(signature.error());
  auto file = PrivateDownload::create(settings_.download_folder, "trovix-update-", "trovix-update");
  if (!file) return make_error(file.error());

  const std::string too_large = "the installer is larger than " + std::to_string(settings_.download_limit) + " bytes";
  MinisignHash arriving;
  std::uint64_t received = 0;
  std::optional<std::string> failed;
  DownloadSink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    // This callback cannot stop the transfer, so it notes the reason and the first chunk breaks
    // off. With the default limit, 268435456 bytes pass and 268435457 are refused.
    if (length && *length > settings_.download_limit) failed = too_large;
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    on_event(Json{{"event", "Started"}, {"data", std::move(data)}});
  };
  sink.chunk = [&](std::string_view chunk) {
    if (cancelled_ || failed) return false;
    received += chunk.size();
    // Counted here too, as the length may be absent or wrong. Testing before the write keeps the
    // file within the limit.
    if (received > settings_.download_limit) failed = too_large;
    else if (auto written = file->write(chunk); !written) failed = written.error();
    if (failed) return false;
    arriving.update(chunk);
    on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };
  const Status downloaded = http_->download(release.url, sink);
  // The callbacks' own reason goes first, being more exact than the client's. After a cancel there
  // is none, and the client's error is reported.
  if (failed) return make_error("update download failed: " + *failed);
  if (!downloaded) return make_error("update download failed: " + downloaded.error());
  on_event(Json{{"event", "Finished"}});

  // What is started is what the sealed handle reads, which must be what arrived.
  if (auto sealed = file->seal(); !sealed) return make_error("cannot keep the update: " + sealed.error());
  MinisignHash kept;
  if (auto read = file->read([&](std::string_view piece) { kept.update(piece); }); !read)
    return make_error("cannot read the downloaded update: " + read.error());
  // Once both hashes agree, the one signature check below covers the received bytes and the stored
  // file alike.
  const auto hash = arriving.finish();
  if (kept.finish() != hash) return make_error("update refused: the file changed after it arrived");
  if (auto verified = verify_minisign_hash(*signature, hash, settings_.public_key); !verified)
    return make_error("update refused: " + verified.error());

  if (auto started = start_(*file, settings_.installer_arguments); !started)
    return make_error("cannot start the update: " + started.error());
  return {};
}

}  // namespace trovix
