#pragma once
// A configuration folder and a settable clock for analytics clients under test.

#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "core/files.h"
#include "support/temp_dir.h"

namespace trovix {

class AnalyticsFixture : public ::testing::Test {
 protected:
  // 2026-03-05T07:08:09Z
  static constexpr long long kNow = 1772694489;

  std::filesystem::path mapping_path() const { return dir_.path() / "mapping.json"; }
  std::filesystem::path file(const char* name) const { return dir_.path() / name; }
  std::string text(const char* name) const { return read_file(file(name)).value_or("<missing>"); }

  void set_clock(long long secs) { clock_->store(secs); }

  // An enabled client with an empty key unless the test changes the configuration.
  AnalyticsConfig config(std::string host = "https://127.0.0.1:9") const {
    AnalyticsConfig c;
    c.host = std::move(host);
    c.api_key = "";
    c.mapping_path = mapping_path();
    c.anonymous_id = "device-1";
    c.clock = [clock = clock_] { return std::chrono::sys_seconds(std::chrono::seconds(clock->load())); };
    return c;
  }

  TempDir dir_;
  std::shared_ptr<std::atomic<long long>> clock_ = std::make_shared<std::atomic<long long>>(kNow);
};

}  // namespace trovix
