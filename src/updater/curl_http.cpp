#include <algorithm>

#include "net/curl_handle.h"
#include "updater/http.h"

namespace trovix {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::string* body = nullptr;      // get
  const DownloadSink* sink = nullptr;  // download
  bool started = false;
  bool refused_status = false;
  bool stopped = false;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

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
    t.body->append(data, bytes);
    return bytes;
  }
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

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpSettings settings) : settings_(std::move(settings)) {}

  Result<HttpResponse> get(const std::string& url) override {
    HttpResponse response;
    Transfer t;
    t.body = &response.body;
    CurlHandle curl;
    auto done = perform(url, t, false, curl);
    if (!done) return make_error(done.error());
    response.status = status_of(t.curl);
    return response;
  }

  Status download(const std::string& url, const DownloadSink& sink) override {
    Transfer t;
    t.sink = &sink;
    CurlHandle curl;
    auto done = perform(url, t, true, curl);
    if (t.refused_status) return make_error("the server answered " + std::to_string(status_of(t.curl)));
    if (t.stopped) return make_error("the download was stopped");
    if (!done) return done;
    const long status = status_of(t.curl);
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
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && require_secure_https(c, settings_.ca_file);
    ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeout.count())) == CURLE_OK;
    if (streaming) {
      // An installer may take long; only a stalled transfer ends it.
      const long stall_seconds = std::max<long>(1, static_cast<long>(settings_.stall_timeout.count() / 1000));
      ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
      ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds) == CURLE_OK;
    } else {
      ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count())) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (!ok) return make_error("the network library refused a setting");
    const CURLcode result = curl_easy_perform(c);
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
