#include "analytics/upload.h"

#include "platform/https.h"

namespace trovix {

bool post_batch(const UploadTarget& target, const std::string& body) {
  HttpsRequest request;
  request.method = "POST";
  // The key travels in the body: never over plain HTTP, never to another place.
  request.url = target.host + "/batch";
  request.follow_redirects = false;
  request.content_type = "application/json";
  request.body = body;
  request.ca_file = target.ca_file;
  request.limits = {target.timeout, target.timeout, {}};
  const auto status = perform_https(request);
  return status && *status >= 200 && *status <= 299;
}

}  // namespace trovix
