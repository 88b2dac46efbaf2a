#pragma once
// The page's update commands over the updater of this build: the feed it was configured
// with, this version, a private download folder, and installers started detached.

#include <memory>

#include "host/shell_updater.h"
#include "updater/updater.h"

namespace trovix {

// `settings` and `http` are for tests; the program passes the build's feed.
std::shared_ptr<ShellUpdater> make_shell_updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http);

// The updater of this build: its feed and key, version `version`; the download folder is
// made only when the build names an update server.
std::shared_ptr<ShellUpdater> configured_shell_updater(std::string_view version, std::string_view identifier);

}  // namespace trovix
