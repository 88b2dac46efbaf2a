#include "host/page_rules.h"

#include "host/url_policy.h"

namespace trovix {

PageRules::PageRules(const HostSettings& settings)
    : origin_(settings.dev_server.empty() ? std::string(PAGE_SCHEME) + "://" + settings.page_host
                                          : settings.dev_server),
      url_host_(settings.url_host),
      assets_(settings.assets) {}

std::string PageRules::script_pattern() const {
  std::string allowed = origin_;
  if (const auto port = allowed.find(':', allowed.find("://") + 3); port != std::string::npos) allowed.erase(port);
  return allowed + "/*";
}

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

bool PageRules::may_navigate(std::string_view url) const { return is_page_url(url, origin_); }

Status PageRules::check_call(bool is_text, std::string_view view_url) const {
  if (!is_text || !is_page_url(view_url, origin_)) return make_error("refused: the call did not come from the page");
  return {};
}

Status PageRules::check_open_url(std::string_view url) const { return trovix::check_open_url(url, url_host_); }

}  // namespace trovix
