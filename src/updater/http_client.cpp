// The updater's requests, over the platform's HTTPS.
#include "platform/https.h"
#include "updater/http.h"

namespace trovix {
namespace {

// The pace watcher ends slow transfers with its own reason; the whole time is a backstop.
constexpr std::chrono::milliseconds backstop{5000};

// Each method keeps its results in locals that the request's callbacks capture by reference, and
// reads them once perform_https has returned.
class PlatformHttpClient final : public HttpClient {
 public:
  explicit PlatformHttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

  Result<HttpResponse> get(const std::string& url) override {
    HttpResponse response;
    TransferPace pace(settings_.min_rate, settings_.rate_window, settings_.timeout);
    // With the default settings the limits are 30000 ms, 35000 ms and 1048576 bytes.
    HttpsRequest request = base(url, pace, {settings_.timeout, settings_.timeout + backstop, settings_.body_limit});
    request.chunk = [&](std::string_view piece) {
      response.body.append(piece);
      return true;
    };
    auto status = perform_https(request);
    if (!status) return make_error(status.error());
    response.status = *status;
    return response;
  }

  Status download(const std::string& url, const DownloadSink& sink) override {
    long refused = 0;
    bool stopped = false;
    TransferPace pace(settings_.min_rate, settings_.rate_window, settings_.download_deadline);
    // A wait of a whole window without a byte is too slow already.
    HttpsRequest request = base(url, pace, {settings_.rate_window, settings_.download_deadline + backstop, {}});
    // A status outside 200 to 299 is noted and refused here, before started is called, so the sink
    // learns only of answers it should store.
    request.head = [&](long code, std::optional<std::uint64_t> length) {
      if (code < 200 || code > 299) {
        refused = code;
        return false;
      }
      sink.started(length);
      return true;
    };
    request.chunk = [&](std::string_view piece) {
      // Remembers that the sink itself ended the transfer, so that this can be told apart from a
      // network failure below.
      stopped = !sink.chunk(piece);
      return !stopped;
    };
    auto status = perform_https(request);
    // The reasons noted by the callbacks come before the status, since an exchange ended by a
    // callback would otherwise be reported with a less exact error.
    if (refused) return make_error("the server answered " + std::to_string(refused));
    if (stopped) return make_error("the download was stopped");
    if (!status) return make_error(status.error());
    return {};
  }

 private:
  // The watch function holds a reference to pace, so the caller's pace must outlive the returned
  // request. The caller adds the head and chunk callbacks it needs.
  HttpsRequest base(const std::string& url, TransferPace& pace, HttpsLimits limits) const {
    HttpsRequest request;
    request.url = url;
    request.ca_file = settings_.ca_file;
    request.limits = limits;
    request.watch = [&pace](std::uint64_t received) { return pace.check(received); };
    return request;
  }

  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<PlatformHttpClient>(std::move(settings));
}

}  // namespace trovix
