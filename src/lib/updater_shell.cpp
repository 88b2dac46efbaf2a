/*
 * Connects the page's update requests to one UpdateService: UpdaterShell passes each call and its
 * callbacks on unchanged. One factory takes ready settings and a client; the other fills them from
 * the build's feed and ends in the first.
 */
#include "lib/updater_shell.h"

#include <iostream>

#include "core/log.h"
#include "platform/folders.h"
#include "updater/feed.h"
#include "updater/update_service.h"

namespace trovix {
namespace {

class UpdaterShell final : public ShellUpdater {
 public:
  explicit UpdaterShell(std::unique_ptr<Updater> updater) : service_(std::move(updater)) {}
  void check(std::function<void(Result<Json>)> done) override { service_.check(std::move(done)); }
  void download_and_install(std::uint64_t rid, std::function<void(const Json&)> progress,
                            std::function<void(Status)> done) override {
    service_.download_and_install(rid, std::move(progress), std::move(done));
  }

 private:
  UpdateService service_;
};

}  // namespace

std::shared_ptr<ShellUpdater> make_shell_updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http) {
  return std::make_shared<UpdaterShell>(std::make_unique<Updater>(std::move(settings), std::move(http)));
}

std::shared_ptr<ShellUpdater> configured_shell_updater(std::string_view version, std::string_view identifier) {
  const UpdateFeed feed = configured_update_feed();
  UpdaterSettings settings{feed.manifest_url, feed.public_key, std::string(version), update_platform(), {}};
  if (!feed.manifest_url.empty()) {
    // Only a build with a manifest address gets as far as making the folder. A failure is logged
    // and set-up goes on, so the updater is still built, with download_folder left empty.
    if (auto folder = private_temp_folder(identifier))
      settings.download_folder = *folder;
    else
      log_line("updates cannot be downloaded: " + folder.error());
  }
  return make_shell_updater(std::move(settings), make_http_client({}));
}

}  // namespace trovix
