/*
 * Sends each log line to one process-wide sink, or to standard error while that sink is empty.
 */
#include "core/log.h"

#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace trovix {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void log_line(std::string_view line) {
  // Stays locked while the sink runs, so a sink must not log or replace the sink itself.
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(line);
    return;
  }
  std::cerr << line << '\n';
}

void log_if_failed(const Status& status, std::string_view what) {
  if (status) return;
  log_line(std::string(what) + ": " + status.error());
}

}  // namespace trovix
