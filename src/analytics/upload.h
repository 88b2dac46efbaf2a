#pragma once
// One HTTPS POST of an upload body to the analytics service.

#include <chrono>
#include <filesystem>
#include <string>

namespace trovix {

struct UploadTarget {
  std::string host;  // "https://name", no path, no trailing slash
  // Trusts this CA instead of the system's; only tests set it.
  std::filesystem::path ca_file;
  std::chrono::milliseconds timeout{2000};
};

// POSTs the body to host + "/batch". True exactly when a response with a status from 200 to
// 299 arrived; a failed request, a time-out or a certificate that does not verify is false.
bool post_batch(const UploadTarget& target, const std::string& body);

}  // namespace trovix
