#pragma once
// The rules every platform's web view keeps, whatever draws it: where the view may go, what
// the page's own files are sent with, which messages count as the page's, and which addresses
// open in the browser. A platform host asks these and does only the plumbing, so a new host
// cannot leave a rule out. Runs without any window.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "host/assets.h"
#include "host/host.h"

namespace trovix {

// The custom scheme the embedded page is served from, where the view can register one.
inline constexpr char PAGE_SCHEME[] = "app";

// Where the view serves the embedded page: its own scheme ("app://<page host>"), or, for a view
// that can only intercept requests, an https host that never leaves the machine
// ("https://<page host>.localhost").
enum class PageOrigin { CustomScheme, LocalHttps };

struct ResponseHeader {
  std::string name;
  std::string value;
  bool operator==(const ResponseHeader&) const = default;
};

// A file of the page as the view sends it.
struct PageResponse {
  std::string body;
  std::vector<ResponseHeader> headers;
};

class PageRules {
 public:
  explicit PageRules(const HostSettings& settings, PageOrigin served = PageOrigin::CustomScheme);

  // "app://<page host>" (or "https://<page host>.localhost"), or the development server's origin
  // when one is set.
  const std::string& origin() const { return origin_; }

  // The pattern of the web view's script allow list: the origin's host without its port, then
  // "/*" (calls are still checked against the full origin).
  std::string script_pattern() const;

  // The file a request for `url` (with its `path`) is answered with: none for any address
  // outside the page's origin, or without embedded files.
  const Asset* file_for(std::string_view url, std::string_view path) const;

  // The headers a file of the page is sent with: its type, the content-security policy and
  // nosniff. Given headers replace a response's own, so the type is always among them.
  std::vector<ResponseHeader> response_headers(const Asset& file) const;

  // The answer to the view's request for `url`: the file `file_for` picks, decompressed, with
  // its headers; an error (the view answers "not found") for anything else.
  Result<PageResponse> respond(std::string_view url) const;

  // The view goes only to addresses of the page's own origin; it never opens another window.
  bool may_navigate(std::string_view url) const;
  bool may_open_window() const { return false; }

  // A call counts as the page's only when it is text posted while the view shows the page's
  // own origin; the bridge then checks the page's token.
  Status check_call(bool is_text, std::string_view view_url) const;

  // open_url opens https addresses on the configured host only.
  Status check_open_url(std::string_view url) const;

 private:
  std::string origin_;
  std::string url_host_;
  const AssetTable* assets_;
};

}  // namespace trovix
