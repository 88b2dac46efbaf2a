#pragma once
// One HTTPS exchange over WinHTTP, the rule every request of ours keeps on Windows: https only,
// redirects included (followed here, at most five); certificates and host names always checked.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

struct WinHttpRequest {
  std::string method = "GET";
  std::string url;
  std::string content_type;  // sent with a body
  std::string_view body;
  // Trusts this CA (a PEM file) instead of the system's; only tests set it. The server's chain
  // is then checked against it before any byte of the body leaves.
  std::filesystem::path ca_file;
  // Each step (name look-up, connecting, sending, each wait for data) ends after this long.
  std::chrono::milliseconds timeout{30000};
  bool follow_redirects = true;
  // Once, when the final answer's head arrived, with its length when the server sent one;
  // false ends the exchange (an error).
  std::function<bool(long status, std::optional<std::uint64_t> length)> head;
  // Each piece of the body; false ends the exchange (an error).
  std::function<bool(std::string_view chunk)> chunk;
};

// The final answer's status, or why no answer arrived.
Result<long> perform_winhttp(const WinHttpRequest& request);

}  // namespace trovix
