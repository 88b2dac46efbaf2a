/*
 * Makes easy handles and puts the https rule on them: a caller takes a handle, checks that it is
 * not null, and applies the rule before its transfer.
 */
#include "net/curl_handle.h"

#include <mutex>

namespace trovix {

CurlHandle new_curl_handle() {
  static std::once_flag once;
  static bool ready = false;
  // The result is kept, so after a failed start later calls also give an empty handle.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return CurlHandle(ready ? curl_easy_init() : nullptr);
}

bool require_secure_https(CURL* c, const std::filesystem::path& ca_file) {
  bool ok = curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!ca_file.empty()) ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK;
  return ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
}

}  // namespace trovix
