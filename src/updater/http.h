#pragma once
// The few HTTPS requests the updater makes, behind an interface each platform implements
// (libcurl on Linux, WinHTTP on Windows). Only https addresses are fetched, redirects included; certificates are
// always checked.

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
  // A download ends when nothing arrives for this long.
  std::chrono::milliseconds stall_timeout{30000};
};

// The platform's client.
std::unique_ptr<HttpClient> make_http_client(HttpSettings settings);

}  // namespace trovix
