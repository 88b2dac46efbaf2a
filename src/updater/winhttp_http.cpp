// The updater's requests on Windows, over WinHTTP.
#include "platform/windows/winhttp_request.h"
#include "updater/http.h"

namespace trovix {
namespace {

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

  // Any status the server sends counts as a result here, a 404 too, and the caller judges it. An
  // error means the request itself failed.
  Result<HttpResponse> get(const std::string& url) override {
    HttpResponse response;
    WinHttpRequest request = base(url, settings_.timeout);
    request.chunk = [&](std::string_view piece) {
      response.body.append(piece);
      return true;
    };
    auto status = perform_winhttp(request);
    if (!status) return make_error(status.error());
    response.status = *status;
    return response;
  }

  Status download(const std::string& url, const DownloadSink& sink) override {
    long refused = 0;
    bool stopped = false;
    // A download may take long: only a stall ends it.
    WinHttpRequest request = base(url, settings_.stall_timeout);
    // A status outside 200 to 299 ends the request before the sink hears of it: a 404 is stored in
    // refused and sink.started() is not called.
    request.head = [&](long code, std::optional<std::uint64_t> length) {
      if (code < 200 || code > 299) {
        refused = code;
        return false;
      }
      sink.started(length);
      return true;
    };
    request.chunk = [&](std::string_view piece) {
      // The sink answers false to stop; that is remembered so the error can say so.
      stopped = !sink.chunk(piece);
      return !stopped;
    };
    auto status = perform_winhttp(request);
    // The reasons noted by the callbacks are tested before the request's own status, so the caller
    // learns of a refusal or a stop whatever perform_winhttp() returned after being told to end.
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
