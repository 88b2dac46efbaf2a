#pragma once
// An HTTP client that answers from a table and counts what was asked of it.

#include <atomic>
#include <functional>
#include <string>

#include "updater/http.h"

namespace trovix {

struct FakeHttp final : HttpClient {
  Result<HttpResponse> answer = HttpResponse{200, "{}"};
  // Runs each download; the default sends nothing.
  std::function<Status(const std::string& url, const DownloadSink& sink)> on_download = [](auto&, auto&) {
    return Status();
  };
  std::atomic<int> gets = 0;
  std::atomic<int> downloads = 0;

  Result<HttpResponse> get(const std::string&) override {
    ++gets;
    return answer;
  }
  Status download(const std::string& url, const DownloadSink& sink) override {
    ++downloads;
    return on_download(url, sink);
  }
};

}  // namespace trovix
