#pragma once
// The release manifest of the update feed:
// {"version", "notes", "pub_date", "platforms": {"<os>-x86_64": {"url", "signature"}}}.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "updater/version.h"

namespace trovix {

struct Release {
  std::string version;  // without a leading "v"
  Json notes;           // text or null
  Json date;            // text or null
  std::string url;      // always https
  std::string signature;
};

// The release the manifest offers this platform when it is newer than `current`; none when
// it offers nothing newer or nothing for this platform. An unreadable manifest, or an entry
// whose download is not https, is an error.
Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view platform, const Version& current);

// The manifest's version is not signed; the signature's trusted comment is. It must hold the
// tokens "version:<version>" and "platform:<platform>" (among others, separated by blanks),
// each once and naming exactly this release, so that an old installer's signature cannot be
// served under a newer version or for another platform.
Status check_signed_release(std::string_view trusted_comment, std::string_view version, std::string_view platform);

}  // namespace trovix
