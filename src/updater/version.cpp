/*
 * Parses version text into numbers and pre-release identifiers, prints it back and orders two
 * versions. parse_version() removes a leading "v" and the build part itself, then matches the rest
 * against the version pattern; number() and split() turn the matched groups into fields.
 * compare_versions() relies on what parsing admitted, since it reads numeric identifiers through
 * number() without testing the result.
 */
#include "updater/version.h"

#include <charconv>
#include <regex>

#include "updater/version_pattern.h"

namespace trovix {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits only, no leading zero except "0" itself.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // Overflow is reported as an error, so 18446744073709551616 gives none instead of a wrapped
  // value.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and empty text gives one empty part. That is
// how "1.0.0+" comes to be refused by is_identifier().
std::vector<std::string_view> split(std::string_view s, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = s.find(at, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string_view::npos;
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut at the first plus: in "1.0.0+a+b" the second one stays in the build part, where
  // is_identifier() refuses it.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // The rule bounds the length and each number's digits, so every number fits.
  static const std::regex rule(build::kVersionPattern);
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(text.begin(), text.end(), parts, rule)) return std::nullopt;
  const auto part = [&](int i) { return std::string_view(parts[i].first, parts[i].second); };
  Version version;
  // Dereferenced without a test, which holds only while the pattern admits nothing that number()
  // rejects.
  version.major = *number(part(1));
  version.minor = *number(part(2));
  version.patch = *number(part(3));
  if (parts[4].matched)
    for (const auto identifier : split(part(4), '.')) version.pre_release.emplace_back(identifier);
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of it.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_number = is_digits(x), y_number = is_digits(y);
    if (x_number && y_number) {
      // Compared by value, so beta.2 comes before beta.11, which text order would reverse. Both
      // identifiers must be ones number() accepts, without leading zeros.
      if (auto c = *number(x) <=> *number(y); c != 0) return c;
    } else if (x_number != y_number) {
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers first
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: 1.0.0-alpha comes
  // before 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace trovix
