/*
 * Fetches over libcurl, either a whole answer into a string or a body streamed to a sink. Both
 * ways share one perform step, which points curl's callbacks at a Transfer on the caller's stack.
 * A callback can only tell curl to abort, so it leaves its reason in the Transfer, and the caller
 * looks at those reasons before curl's own, more general error. The caller also owns the curl
 * handle, because the status is read from it after the transfer.
 */
#include <optional>

#include "net/curl_handle.h"
#include "updater/http.h"

namespace trovix {
namespace {

// State of one transfer, shared by the callbacks and the method that began it. Either body or sink
// is set, and receive tells the two kinds of transfer apart by body.
struct Transfer {
  explicit Transfer(TransferPace watcher) : pace(watcher) {}
  CURL* curl = nullptr;
  std::string* body = nullptr;      // get
  std::uint64_t body_limit = 0;
  const DownloadSink* sink = nullptr;  // download
  TransferPace pace;
  std::optional<std::string> too_slow;
  bool started = false;
  bool refused_status = false;
  bool stopped = false;
  bool too_large = false;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Reports the start to the sink once, however often it is called. curl gives a length of -1 when
// the server sent none, which becomes an empty optional.
void start(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (t.body) {
    // Checked before appending, so the body never passes the limit: with 1048576 allowed and
    // 1048000 held, a piece of 1000 bytes is refused whole.
    if (t.body->size() + bytes > t.body_limit) {
      t.too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t.body->append(data, bytes);
    return bytes;
  }
  // Looked at before the sink hears anything, so the text of an error page is never taken for the
  // download.
  const long status = status_of(t.curl);
  if (status < 200 || status > 299) {
    t.refused_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  start(t);
  if (!t.sink->chunk({data, bytes})) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Called as bytes arrive and about once a second while none do.
int watch_pace(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  t.too_slow = t.pace.check(static_cast<std::uint64_t>(received));
  // Any value but 0 makes curl abort the transfer.
  return t.too_slow ? 1 : 0;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpSettings settings) : settings_(std::move(settings)) {}

  Result<HttpResponse> get(const std::string& url) override {
    HttpResponse response;
    // The pace counts its time from its construction, so it is made just before the transfer.
    Transfer t(TransferPace(settings_.min_rate, settings_.rate_window, settings_.timeout));
    t.body = &response.body;
    t.body_limit = settings_.body_limit;
    CurlHandle curl;
    auto done = perform(url, t, false, curl);
    if (t.too_large) return make_error("the answer is larger than " + std::to_string(settings_.body_limit) + " bytes");
    if (t.too_slow) return make_error(*t.too_slow);
    if (!done) return make_error(done.error());
    response.status = status_of(t.curl);
    return response;
  }

  Status download(const std::string& url, const DownloadSink& sink) override {
    Transfer t(TransferPace(settings_.min_rate, settings_.rate_window, settings_.download_deadline));
    t.sink = &sink;
    CurlHandle curl;
    auto done = perform(url, t, true, curl);
    if (t.too_slow) return make_error(*t.too_slow);
    if (t.refused_status) return make_error("the server answered " + std::to_string(status_of(t.curl)));
    if (t.stopped) return make_error("the download was stopped");
    if (!done) return done;
    const long status = status_of(t.curl);
    // An answer without a body never reaches receive, so its status has to be checked here too.
    if (status < 200 || status > 299) return make_error("the server answered " + std::to_string(status));
    start(t);  // an empty body brings no chunk
    return {};
  }

 private:
  // `curl` keeps the handle for reading the status afterwards.
  Status perform(const std::string& url, Transfer& t, bool streaming, CurlHandle& curl) {
    curl = new_curl_handle();
    if (!curl) return make_error("the network library cannot start");
    CURL* c = t.curl = curl.get();
    // Each setting is tried only if all before it were accepted, and one refusal ends the call
    // before anything is sent. A request therefore cannot go out without the https rules or the
    // limits.
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && require_secure_https(c, settings_.ca_file);
    ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeout.count())) == CURLE_OK;
    // The pace watcher ends slow transfers with its own reason; the time-out is a backstop.
    const auto deadline = streaming ? settings_.download_deadline : settings_.timeout;
    // With the default settings this is 30000 + 5000 = 35000 ms for get and 1800000 + 5000 =
    // 1805000 ms for a download, so the watcher's deadline comes first.
    ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()) + 5000L) == CURLE_OK;
    // curl calls the progress function only when this is 0; without it the pace would not be
    // watched.
    ok = ok && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watch_pace) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
    // Refuses a body whose announced length is over the limit; the count in receive covers answers
    // that announce none. A download has no such limit.
    if (!streaming)
      ok = ok && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.body_limit)) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (!ok) return make_error("the network library refused a setting");
    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_FILESIZE_EXCEEDED) t.too_large = true;  // announced by its length
    if (result != CURLE_OK) return make_error(curl_easy_strerror(result));
    return {};
  }

  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<CurlClient>(std::move(settings));
}

}  // namespace trovix
