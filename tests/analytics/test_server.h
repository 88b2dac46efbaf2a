#pragma once
// The HTTPS server of https_server.py, run for one test and stopped with it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "support/temp_dir.h"
#include "support/unix_program.h"
#include "support/wait_until.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif

namespace trovix {

struct ServerRequest {
  std::string path;
  std::string content_type;
  std::string expect;
  std::string body;
  std::string answer;
};

class TestServer {
 public:
  // Only a hung start reaches this, well past any machine's start and inside CTest's limit.
  static constexpr std::chrono::minutes kStartLimit{3};

#ifdef _WIN32
  // Under wine the server is the machine's own python3; it ends when this test or its folder
  // is gone.
  TestServer() {
    const std::string folder = unix_path(dir_.path());
    const bool started = !folder.empty() && start_unix_program({"/usr/bin/python3",
                                                                unix_path(TROVIX_SOURCE_DIR "/tests/analytics/https_server.py"),
                                                                folder, TEST_CERTIFICATES});
    const bool up = started && wait_until([&] { return std::filesystem::exists(file("port")); }, kStartLimit);
    if (up) port_ = read_file(file("port")).value_or("");
    EXPECT_FALSE(port_.empty()) << "the test HTTPS server did not start";
  }
  ~TestServer() = default;
#else
  // The server must not hold the test's output open, or the test runner waits for it.
  TestServer()
      : server_({"python3", TROVIX_SOURCE_DIR "/tests/analytics/https_server.py", dir_.path().string(), TEST_CERTIFICATES},
                ChildOptions().in(Redirect::null()).out(Redirect::to_file(file("server.log"))).err(Redirect::to_stdout())) {
    // Until it listens or ends: how long a start takes is the machine's business.
    const bool up = server_.started() &&
                    wait_until([&] { return std::filesystem::exists(file("port")) || server_.poll(); }, kStartLimit) &&
                    std::filesystem::exists(file("port"));
    if (up) port_ = read_file(file("port")).value_or("");
    EXPECT_FALSE(port_.empty()) << "the test HTTPS server did not start";
  }
#endif
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string host() const { return "https://127.0.0.1:" + port_; }
  std::filesystem::path ca_file() const { return file("ca.pem"); }
  // One JSON line per request, appended as requests arrive.
  std::filesystem::path requests_file() const { return file("requests.jsonl"); }
  std::filesystem::path other_ca_file() const { return file("other_ca.pem"); }

  // Served to a GET of /name.
  void serve_file(const std::string& name, std::string_view contents) const {
    std::filesystem::create_directories(file("files"));
    (void)write_file_atomic(file("files") / name, contents);
  }

  // "200", "503", ... or "silent" (the connection is held without an answer).
  void answer(const std::string& how) const { (void)write_file_atomic(file("answer"), how); }

  std::vector<ServerRequest> requests() const {
    std::vector<ServerRequest> out;
    std::string text = read_file(requests_file()).value_or("");
    text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);  // a line still being written
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto r = nlohmann::json::parse(line);
      auto text = [&](const char* key) { return r[key].is_string() ? r[key].get<std::string>() : std::string(); };
      out.push_back({text("path"), text("content_type"), text("expect"), text("body"), text("answer")});
    }
    return out;
  }

  // The events of every request's batch, in the order they arrived.
  std::vector<nlohmann::json> batch_events() const {
    std::vector<nlohmann::json> events;
    for (const auto& request : requests()) {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_object() && body.contains("batch"))
        for (const auto& event : body["batch"]) events.push_back(event);
    }
    return events;
  }

  bool wait_for_requests(std::size_t count) const {
    return wait_until([&] { return requests().size() >= count; });
  }

 private:
  std::filesystem::path file(const char* name) const { return dir_.path() / name; }

  TempDir dir_;
#ifndef _WIN32
  ChildProcess server_;
#endif
  std::string port_;
};

}  // namespace trovix
