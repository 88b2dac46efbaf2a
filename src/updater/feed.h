#pragma once
// The update feed this build was configured with (never in the sources).

#include <string>
#include <string_view>

namespace trovix {

// The manifest's path on the feed's server: one address for every installed version.
inline constexpr std::string_view UPDATE_MANIFEST_PATH = "/storage/v1/object/public/plugin-installers/trovix/latest/latest.json";
// This build's entry in the manifest's platforms: "linux-x86_64" or "windows-x86_64".
std::string update_platform();

struct UpdateFeed {
  std::string manifest_url;  // empty when the build names no server: updates are off
  std::string public_key;
};

UpdateFeed configured_update_feed();

}  // namespace trovix
