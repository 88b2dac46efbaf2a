#pragma once
// One HTTPS exchange, with the rule every request of ours keeps: https only, redirects included
// (followed when asked, at most five); certificates and host names always checked, against the
// system's CAs or, in tests, against one CA file. libcurl on Linux, WinHTTP on Windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

struct HttpsLimits {
  // Connecting ends after this long; WinHTTP also ends each later wait (sending, the answer's
  // head, each piece of the body) after it, where libcurl leaves a stall to `watch`.
  std::chrono::milliseconds step{30000};
  // libcurl ends the whole exchange after this long; WinHTTP has only its steps.
  std::optional<std::chrono::milliseconds> whole;
  // A body that grows past this is refused ("the answer is larger than N bytes"), before it is
  // read when its length is announced.
  std::optional<std::uint64_t> body;
};

struct HttpsRequest {
  std::string method = "GET";
  std::string url;
  std::string content_type;  // sent with a body
  std::string_view body;
  // Trusts this CA (a PEM file) instead of the system's; only tests set it.
  std::filesystem::path ca_file;
  HttpsLimits limits;
  bool follow_redirects = true;
  // Once, when the final answer's body starts (or it ended empty), with its length when the
  // server sent one; false ends the exchange (an error).
  std::function<bool(long status, std::optional<std::uint64_t> length)> head;
  // Each piece of the body; false ends the exchange (an error). None: the body is dropped.
  std::function<bool(std::string_view chunk)> chunk;
  // Asked with the body's bytes so far as they arrive, and while none do (libcurl about once a
  // second, WinHTTP when a wait ended); a reason ends the exchange with it as the error.
  std::function<std::optional<std::string>(std::uint64_t received)> watch;
};

// The final answer's status, or why no whole answer arrived.
Result<long> perform_https(const HttpsRequest& request);

}  // namespace trovix
