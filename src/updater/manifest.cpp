/*
 * Turns the update server's JSON into at most one release to offer, and compares a signature's
 * trusted comment with a release. Reading ends in an error for a malformed manifest, in no release
 * when there is nothing to offer, or in a filled Release. The comparison works on plain text and
 * verifies no signature itself, so the comment handed to it must already have been verified.
 */
#include "updater/manifest.h"

namespace trovix {
namespace {

Error unreadable(const std::string& why) { return make_error("unreadable update manifest: " + why); }

// A missing key and an explicit null both give null; a value of another type, such as a number, is
// an error.
Result<Json> optional_text(const Json& manifest, const char* key) {
  const auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return Json(nullptr);
  if (!it->is_string()) return unreadable(std::string(key) + " is not a text");
  return *it;
}

}  // namespace

Result<std::optional<Release>> read_manifest(std::string_view body, std::string_view platform, const Version& current) {
  const auto parsed = parse_json(body);
  if (!parsed) return unreadable("not JSON");
  const Json& manifest = *parsed;
  if (!manifest.is_object()) return unreadable("not an object");

  const auto version_text = manifest.find("version");
  if (version_text == manifest.end() || !version_text->is_string()) return unreadable("no version");
  const auto version = parse_version(version_text->get_ref<const std::string&>());
  if (!version) return unreadable("the version is not a semantic version");
  // These fields are checked before the versions are compared, so a malformed manifest is an error
  // even when it offers nothing newer.
  auto notes = optional_text(manifest, "notes");
  auto date = optional_text(manifest, "pub_date");
  if (!notes) return make_error(notes.error());
  if (!date) return make_error(date.error());
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return unreadable("no platforms");

  // An equal version counts as nothing new, and an older one is never offered, so the feed cannot
  // cause a downgrade. The platform's entry is not examined in these cases.
  if (compare_versions(*version, current) <= 0) return std::optional<Release>();
  const auto entry = platforms->find(platform);
  if (entry == platforms->end()) return std::optional<Release>();
  if (!entry->is_object()) return unreadable(std::string(platform) + " is not an object");
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return unreadable(std::string(platform) + " needs a url and a signature");
  const auto& address = url->get_ref<const std::string&>();
  if (!address.starts_with("https://")) return make_error("refused update download: " + address + " is not https");
  return std::optional<Release>(Release{version->text(), std::move(*notes), std::move(*date), address,
                                        signature->get<std::string>()});
}

Status check_signed_release(std::string_view trusted_comment, std::string_view version, std::string_view platform) {
  int versions = 0, platforms = 0;
  std::string_view signed_version, signed_platform;
  // Splits at single blanks. "version:1.2.0 platform:linux-x86_64" has 35 characters: the first
  // token ends at 13, the second runs from 14 to 35, and start becomes 36, which ends the loop.
  // Doubled blanks give empty tokens, which match nothing.
  for (std::size_t start = 0; start <= trusted_comment.size();) {
    auto end = trusted_comment.find(' ', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const auto token = trusted_comment.substr(start, end - start);
    if (token.starts_with("version:")) ++versions, signed_version = token.substr(8);
    if (token.starts_with("platform:")) ++platforms, signed_platform = token.substr(9);
    start = end + 1;
  }
  // Only the last token of each kind is kept, so the counts are what refuses a comment that names
  // two versions or two platforms.
  if (versions != 1 || platforms != 1)
    return make_error("the signature does not name one version and one platform");
  // Compared as text, not as versions: "v1.2.0" does not match "1.2.0".
  if (signed_version != version)
    return make_error("the signature is for version " + std::string(signed_version) + ", not " + std::string(version));
  if (signed_platform != platform)
    return make_error("the signature is for " + std::string(signed_platform) + ", not " + std::string(platform));
  return {};
}

}  // namespace trovix
