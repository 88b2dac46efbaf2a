#pragma once
// Collects the log's lines while it lives, instead of standard error.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"

namespace trovix {

class LogCapture {
 public:
  LogCapture() : before_(set_log_sink([this](std::string_view line) { lines.emplace_back(line); })) {}
  ~LogCapture() { set_log_sink(std::move(before_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;

 private:
  LogSink before_;
};

}  // namespace trovix
