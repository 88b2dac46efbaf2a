/*
 * Names this build's platform and fills in its update feed from build constants, leaving the
 * manifest address empty when no server is named.
 */
#include "updater/feed.h"
#include "updater/update_settings.h"

#include "platform/system.h"

namespace trovix {

// The architecture is fixed, so "windows" gives "windows-x86_64".
std::string update_platform() { return std::string(system_name()) + "-x86_64"; }

UpdateFeed configured_update_feed() {
  UpdateFeed feed;
  const std::string server = build::kUpdateServer;
  if (!server.empty()) feed.manifest_url = server + std::string(UPDATE_MANIFEST_PATH);
  feed.public_key = build::kUpdatePublicKey;
  return feed;
}

}  // namespace trovix
