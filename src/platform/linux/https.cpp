// HTTPS over libcurl.
#include "platform/https.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <utility>

namespace trovix {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// A fresh easy handle, libcurl started once per process; none when it cannot start.
std::unique_ptr<CURL, CurlDeleter> new_curl_handle() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return std::unique_ptr<CURL, CurlDeleter>(ready ? curl_easy_init() : nullptr);
}

// What the callbacks share during one transfer. It lives on the stack of perform_https and refers
// to the caller's request, so it must not outlast that call. The flags and `watched` record why a
// callback ended the transfer, since libcurl's own code does not tell.
struct Exchange {
  Exchange(const HttpsRequest& r, CURL* c) : request(r), curl(c) {}
  const HttpsRequest& request;
  CURL* curl;
  std::uint64_t received = 0;
  bool headed = false, stopped = false, too_large = false;
  std::optional<std::string> watched;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The caller's look at the final answer's head, once; libcurl passes no body of a redirect it
// follows, so the first piece of body is the final answer's.
bool take_head(Exchange& x) {
  // Marked as headed before the caller is asked, so its function runs at most once, even when
  // perform_https calls here again after a body. A later call returns true and does not repeat an
  // earlier refusal.
  if (std::exchange(x.headed, true) || !x.request.head) return true;
  // Stays negative when the server announced no length, and the caller then gets none instead of a
  // zero.
  curl_off_t length = -1;
  curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return x.request.head(status_of(x.curl),
                        length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  // Needed besides the announced length, which a server may leave out. The piece is measured
  // before it is counted or handed on: with a limit of 100 and 90 received, a piece of 10 passes,
  // while one of 20 makes 110 and is refused whole.
  if (x.request.limits.body && x.received + bytes > *x.request.limits.body) {
    x.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  x.received += bytes;
  if (!take_head(x) || (x.request.chunk && !x.request.chunk({data, bytes}))) {
    x.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Called as bytes arrive and about once a second while none do.
int watch(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& x = *static_cast<Exchange*>(user);
  // Calls the request's function without testing it, so set_limits installs this callback only
  // when there is one. Any value but 0 makes libcurl abort the transfer.
  x.watched = x.request.watch(static_cast<std::uint64_t>(received));
  return x.watched ? 1 : 0;
}

// curl_easy_setopt is variadic and converts nothing: the value must already have the type the
// option reads, hence 1L for a long and the casts to curl_off_t.
template <typename Value>
bool set(CURL* c, CURLoption option, Value value) {
  return curl_easy_setopt(c, option, value) == CURLE_OK;
}

bool require_secure_https(CURL* c, const HttpsRequest& r) {
  bool ok = set(c, CURLOPT_PROTOCOLS_STR, "https") && set(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  ok = ok && set(c, CURLOPT_SSL_VERIFYPEER, 1L) && set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r.ca_file.empty()) ok = ok && set(c, CURLOPT_CAINFO, r.ca_file.c_str());
  ok = ok && set(c, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
  if (r.follow_redirects) ok = ok && set(c, CURLOPT_MAXREDIRS, 5L);
  return ok && set(c, CURLOPT_NOSIGNAL, 1L);
}

bool set_limits(CURL* c, Exchange& x) {
  const HttpsLimits& limits = x.request.limits;
  bool ok = set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.step.count()));
  if (limits.whole) ok = ok && set(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole->count()));
  if (limits.body) ok = ok && set(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*limits.body));
  if (x.request.watch) {
    ok = ok && set(c, CURLOPT_NOPROGRESS, 0L) && set(c, CURLOPT_XFERINFOFUNCTION, watch);
    ok = ok && set(c, CURLOPT_XFERINFODATA, static_cast<void*>(&x));
  }
  return ok;
}

// libcurl keeps only pointers to the header list and the body, so both must live until the
// transfer ends; that is why the caller owns `headers`. A GET without a body needs none of this.
bool set_body(CURL* c, const HttpsRequest& r, HeaderList& headers) {
  if (r.method == "GET" && r.body.empty()) return true;
  auto append = [&](const std::string& line) {
    // Returns null on failure and leaves the old list intact, still owned by `headers`.
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list) (void)headers.release(), headers.reset(list);  // the same list once it has a line
    return list != nullptr;
  };
  if (!r.content_type.empty() && !append("Content-Type: " + r.content_type)) return false;
  // No "Expect: 100-continue" round trip before the body.
  if (!append("Expect:")) return false;
  bool ok = r.method == "POST" ? set(c, CURLOPT_POST, 1L) : set(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  // An empty view may hold a null pointer, which would make libcurl ask a read callback for the
  // body, so an empty string stands in for it.
  ok = ok && set(c, CURLOPT_POSTFIELDS, r.body.empty() ? "" : r.body.data());
  // The view need not end in a NUL and may contain some, so the length is given explicitly.
  ok = ok && set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  return ok && set(c, CURLOPT_HTTPHEADER, headers.get());
}

}  // namespace

Result<long> perform_https(const HttpsRequest& r) {
  const auto curl = new_curl_handle();
  if (!curl) return make_error("the network library cannot start");
  CURL* c = curl.get();
  Exchange x{r, c};
  HeaderList headers;
  bool ok = set(c, CURLOPT_URL, r.url.c_str()) && require_secure_https(c, r) && set_limits(c, x);
  ok = ok && set_body(c, r, headers);
  ok = ok && set(c, CURLOPT_WRITEFUNCTION, receive) && set(c, CURLOPT_WRITEDATA, static_cast<void*>(&x));
  if (!ok) return make_error("the network library refused a setting");

  // The callbacks run inside this call. Their recorded reasons are looked at before the result
  // code, which would only give a general write or abort error.
  const CURLcode result = curl_easy_perform(c);
  // CURLE_FILESIZE_EXCEEDED: the length was announced.
  if (x.too_large || result == CURLE_FILESIZE_EXCEEDED)
    return make_error("the answer is larger than " + std::to_string(*r.limits.body) + " bytes");
  if (x.watched) return make_error(*x.watched);
  if (x.stopped) return make_error("the transfer was stopped");
  if (result != CURLE_OK) return make_error(curl_easy_strerror(result));
  if (!take_head(x)) return make_error("the transfer was stopped");  // an empty body brings no piece
  return status_of(c);
}

}  // namespace trovix
