#pragma once
// Release versions in semantic-version form ("1.6.0", "2.0.0-beta.1", "v1.7.0"), ordered by
// semantic-version precedence: a pre-release sorts below its release; build metadata is ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

  std::string text() const;  // without a leading "v" and without build metadata
};

// MAJOR.MINOR.PATCH[-PRE] as version_pattern.txt rules it (the rule a release is made by:
// numbers without leading zeros, of at most 18 digits, at most 128 characters), with a leading
// "v" and "+BUILD" allowed around it; anything else is none.
std::optional<Version> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace trovix
