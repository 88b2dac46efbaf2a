#pragma once
// libcurl, started once per process, and easy handles that clean up after themselves.

#include <curl/curl.h>

#include <filesystem>
#include <memory>

namespace trovix {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A fresh easy handle; none when libcurl cannot start.
CurlHandle new_curl_handle();

// The rule every request of ours keeps: https only, redirects included; certificates and host
// names always checked; no signals. `ca_file`, when given, replaces the system's CAs (tests).
// False when libcurl refused a setting.
bool require_secure_https(CURL* curl, const std::filesystem::path& ca_file);

}  // namespace trovix
