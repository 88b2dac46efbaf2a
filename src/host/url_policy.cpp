/*
 * Decides by plain string work, without normalising, whether an address belongs to the page or may
 * open in the browser. Both checks cut the address with split() and refuse what it cannot cut; the
 * page check then compares exactly, the browser check ignores ASCII case.
 */
#include "host/url_policy.h"

#include <optional>
#include <string>

namespace trovix {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

struct Parts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view rest;  // path, query and fragment
};

// scheme "://" authority rest, or nothing when the address has no authority.
std::optional<Parts> split(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto after = url.substr(colon + 3);
  const auto end = after.find_first_of("/?#");
  return Parts{url.substr(0, colon), after.substr(0, end),
               end == std::string_view::npos ? std::string_view{} : after.substr(end)};
}

}  // namespace

bool is_page_url(std::string_view url, std::string_view origin) {
  const auto parts = split(url);
  if (!parts || (!parts->rest.empty() && parts->rest.front() != '/')) return false;
  const auto length = parts->scheme.size() + 3 + parts->authority.size();
  return url.substr(0, length) == origin && length == origin.size();
}

Status check_open_url(std::string_view url, std::string_view allowed_host) {
  const auto refuse = [&](std::string_view why) {
    return make_error("refused to open " + std::string(url) + ": " + std::string(why));
  };
  // Where char is signed, bytes from 0x80 up are negative and fall under the first test; where it
  // is unsigned, the second catches them.
  for (const char c : url)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return refuse("unexpected character");
  const auto parts = split(url);
  if (!parts || !equal_folded(parts->scheme, "https")) return refuse("only https addresses open");
  auto authority = parts->authority;
  if (authority.find('@') != std::string_view::npos) return refuse("user part");
  if (authority.find('%') != std::string_view::npos) return refuse("encoded host");
  if (const auto port = authority.rfind(':'); port != std::string_view::npos) {
    if (authority.substr(port + 1) != "443") return refuse("not the default port");
    authority = authority.substr(0, port);
  }
  if (allowed_host.empty() || !equal_folded(authority, allowed_host)) return refuse("another host");
  return {};
}

}  // namespace trovix
