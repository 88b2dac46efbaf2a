// The updater's requests on Windows, over WinHTTP.
#include "platform/windows/winhttp_request.h"
#include "updater/http.h"

namespace trovix {
namespace {

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

  Result<HttpResponse> get(const std::string& url) override {
    HttpResponse response;
    TransferPace pace(settings_.min_rate, settings_.rate_window, settings_.timeout);
    std::optional<std::string> refused;
    WinHttpRequest request = base(url, settings_.timeout);
    request.chunk = [&](std::string_view piece) {
      if (response.body.size() + piece.size() > settings_.body_limit)
        refused = "the answer is larger than " + std::to_string(settings_.body_limit) + " bytes";
      else
        response.body.append(piece), refused = pace.check(response.body.size());
      return !refused;
    };
    auto status = perform_winhttp(request);
    if (refused) return make_error(*refused);
    if (!status) return make_error(status.error());
    response.status = *status;
    return response;
  }

  Status download(const std::string& url, const DownloadSink& sink) override {
    long refused = 0;
    bool stopped = false;
    TransferPace pace(settings_.min_rate, settings_.rate_window, settings_.download_deadline);
    std::uint64_t received = 0;
    std::optional<std::string> too_slow;
    // A wait of a whole window without a byte is too slow already.
    WinHttpRequest request = base(url, settings_.rate_window);
    request.head = [&](long code, std::optional<std::uint64_t> length) {
      if (code < 200 || code > 299) {
        refused = code;
        return false;
      }
      sink.started(length);
      return true;
    };
    request.chunk = [&](std::string_view piece) {
      received += piece.size();
      if ((too_slow = pace.check(received))) return false;
      stopped = !sink.chunk(piece);
      return !stopped;
    };
    auto status = perform_winhttp(request);
    if (!status && !too_slow && !refused && !stopped) too_slow = pace.check(received);  // a stall timed the wait out
    if (too_slow) return make_error(*too_slow);
    if (refused) return make_error("the server answered " + std::to_string(refused));
    if (stopped) return make_error("the download was stopped");
    if (!status) return make_error(status.error());
    return {};
  }

 private:
  WinHttpRequest base(const std::string& url, std::chrono::milliseconds timeout) const {
    WinHttpRequest request;
    request.url = url;
    request.ca_file = settings_.ca_file;
    request.timeout = timeout;
    return request;
  }

  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<WinHttpClient>(std::move(settings));
}

}  // namespace trovix
