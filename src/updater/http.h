#pragma once
// The few HTTPS requests the updater makes, over the platform's HTTPS (src/platform/https.h):
// only https addresses are fetched, redirects included; certificates are always checked. Tests
// put a client of their own in its place.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct DownloadSink {
  // Once, when a 2xx answer starts; the length is none when the server sent none.
  std::function<void(std::optional<std::uint64_t> length)> started;
  // Each piece of the body as it arrives; false breaks the download off.
  std::function<bool(std::string_view chunk)> chunk;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The whole answer, whatever its status; an error when no answer arrived.
  virtual Result<HttpResponse> get(const std::string& url) = 0;
  // Streams a 2xx answer's body to `sink`; an error for any other status, a broken-off
  // transfer or a sink that stopped it.
  virtual Status download(const std::string& url, const DownloadSink& sink) = 0;
};

struct HttpSettings {
  // Trusts this CA instead of the system's; only tests set it.
  std::filesystem::path ca_file;
  // The whole of a manifest request.
  std::chrono::milliseconds timeout{30000};
  // A manifest's body is refused once it grows past this.
  std::uint64_t body_limit = 1024 * 1024;
  // A transfer ends when fewer than `min_rate` bytes a second arrive over `rate_window`, or
  // when a download is still running after `download_deadline`.
  std::uint64_t min_rate = 1024;
  std::chrono::milliseconds rate_window{30000};
  std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
};

// Watches one transfer's pace against the settings; the platform asks it as bytes arrive and
// while none do.
class TransferPace {
 public:
  TransferPace(std::uint64_t min_rate, std::chrono::milliseconds window, std::chrono::milliseconds deadline);
  // Why the transfer must end, given the bytes received so far; none while it may go on.
  std::optional<std::string> check(std::uint64_t received);

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t min_rate_;
  std::chrono::milliseconds window_, deadline_;
  Clock::time_point begun_ = Clock::now(), window_start_ = begun_;
  std::uint64_t at_window_start_ = 0;
};

// The platform's client.
std::unique_ptr<HttpClient> make_http_client(HttpSettings settings);

}  // namespace trovix
