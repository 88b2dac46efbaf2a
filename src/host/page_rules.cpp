/*
 * Settles the page's origin once, at construction, and measures requests, navigation and posted
 * calls against that one string. A request passes through respond(), which cuts out the path, lets
 * file_for() match the origin and look up the asset, then decompresses it and adds its headers.
 * The asset table is borrowed, so it must outlive the rules.
 */
#include "host/page_rules.h"

#include "host/url_policy.h"

namespace trovix {

namespace {

std::string embedded_origin(const std::string& page_host, PageOrigin served) {
  if (served == PageOrigin::LocalHttps) return "https://" + page_host + ".localhost";
  return std::string(PAGE_SCHEME) + "://" + page_host;
}

// The path of an address: after its authority, up to its query or fragment.
std::string_view path_of(std::string_view url) {
  const auto authority = url.find("://");
  if (authority == std::string_view::npos) return {};
  const auto start = url.find_first_of("/?#", authority + 3);
  if (start == std::string_view::npos || url[start] != '/') return "/";
  return url.substr(start, url.find_first_of("?#", start) - start);
}

}  // namespace

PageRules::PageRules(const HostSettings& settings, PageOrigin served)
    : origin_(settings.dev_server.empty() ? embedded_origin(settings.page_host, served) : settings.dev_server),
      url_host_(settings.url_host),
      assets_(settings.assets) {}

std::string PageRules::script_pattern() const {
  std::string allowed = origin_;
  if (const auto port = allowed.find(':', allowed.find("://") + 3); port != std::string::npos) allowed.erase(port);
  return allowed + "/*";
}

// `path` is not compared with `url`, so both must come from the same request.
const Asset* PageRules::file_for(std::string_view url, std::string_view path) const {
  if (!assets_ || !is_page_url(url, origin_)) return nullptr;
  return resolve_asset(*assets_, path);
}

std::vector<ResponseHeader> PageRules::response_headers(const Asset& file) const {
  std::vector<ResponseHeader> headers{{"Content-Type", std::string(mime_type(file.path))}};
  if (assets_) headers.push_back({"Content-Security-Policy", content_security_policy(*assets_)});
  headers.push_back({"X-Content-Type-Options", "nosniff"});
  return headers;
}

Result<PageResponse> PageRules::respond(std::string_view url) const {
  const Asset* file = file_for(url, path_of(url));
  if (!file) return make_error("not found: " + std::string(url));
  auto body = decompress(*file);
  if (!body) return make_error(body.error());
  return PageResponse{std::move(*body), response_headers(*file)};
}

bool PageRules::may_navigate(std::string_view url) const { return is_page_url(url, origin_); }

Status PageRules::check_call(bool is_text, std::string_view view_url) const {
  if (!is_text || !is_page_url(view_url, origin_)) return make_error("refused: the call did not come from the page");
  return {};
}

// The qualifier is needed because the member's name hides the free function.
Status PageRules::check_open_url(std::string_view url) const { return trovix::check_open_url(url, url_host_); }

}  // namespace trovix
