// Drives the program's updater as its page does (check, then download and install) for the
// end-to-end update test under wine: the Windows program has no window to drive yet.
// usage: update_driver MANIFEST_URL PUBLIC_KEY_BASE64 CA_FILE CURRENT_VERSION
// Exits with 0 when the verified installer was started, 3 when there is no update, 1 when the
// update was refused or failed (the reason on standard error).
#include <cstdio>
#include <future>

#include "lib/updater_shell.h"
#include "platform/folders.h"
#include "updater/feed.h"

int main(int argc, char** argv) {
  using namespace trovix;
  if (argc != 5) {
    std::fprintf(stderr, "usage: update_driver MANIFEST_URL PUBLIC_KEY CA_FILE CURRENT_VERSION\n");
    return 2;
  }
  UpdaterSettings settings{argv[1], argv[2], argv[4], update_platform(), {}};
  auto folder = private_temp_folder("com.velnorr.trovix");
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().c_str());
    return 1;
  }
  settings.download_folder = *folder;
  HttpSettings http;
  http.ca_file = argv[3];
  const auto updater = make_shell_updater(settings, make_http_client(http));

  std::promise<Result<Json>> checked;
  updater->check([&](Result<Json> answer) { checked.set_value(std::move(answer)); });
  const auto found = checked.get_future().get();
  if (!found) {
    std::fprintf(stderr, "%s\n", found.error().c_str());
    return 1;
  }
  if (found->is_null()) {
    std::printf("no update\n");
    return 3;
  }
  std::promise<Status> installed;
  updater->download_and_install((*found)["rid"].get<std::uint64_t>(), [](const Json&) {},
                                [&](Status done) { installed.set_value(std::move(done)); });
  const Status done = installed.get_future().get();
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  std::printf("started the installer of %s\n", (*found)["version"].get<std::string>().c_str());
  return 0;
}
