#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "analytics/test_server.h"
#include "host/bridge.h"
#include "lib/updater_shell.h"
#include "updater/fake_http.h"
#include "updater/signing.h"
#include "updater/updater.h"

namespace trovix {
namespace {

std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  // Serves `contents` as /name and a manifest of version 1.7.0 that points at `url` (default:
  // that file, with `query`) with `signature`.
  void publish(const std::string& contents, const std::string& signature, const std::string& query = "",
               std::string url = "") {
    server_.serve_file("installer", contents);
    if (url.empty()) url = server_.host() + "/installer" + query;
    const Json manifest{{"version", "v1.7.0"},
                        {"notes", "Pads light up"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    server_.serve_file("latest.json", to_compact_json(manifest));
  }

  UpdaterSettings settings() const {
    return {server_.host() + "/latest.json", key_.public_key(), "1.6.0", "linux-x86_64", downloads_.path()};
  }
  std::shared_ptr<HttpClient> http() const {
    return make_http_client({.ca_file = server_.ca_file(), .timeout = std::chrono::seconds(20),
                             .stall_timeout = std::chrono::seconds(20)});
  }
  Updater updater(std::shared_ptr<HttpClient> client = nullptr) {
    return Updater(settings(), client ? client : http(), [this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return Status();
    });
  }

  TestServer server_;
  SigningKey key_;
  TempDir downloads_;
  std::vector<std::vector<std::string>> started_;
};

// The window side of the bridge: records channel messages and the closing; tasks run where
// they are posted, as the main thread would run them in order.
struct RecordingWindow : WindowControl {
  std::mutex mutex;
  std::vector<Json> messages;
  int closes = 0;
  Status set_always_on_top(bool) override { return {}; }
  Status open_url(std::string_view) override { return {}; }
  void restart() override {}
  void close() override {
    std::lock_guard lock(mutex);
    ++closes;
  }
  void send_to_channel(std::uint64_t channel, const Json& message) override {
    std::lock_guard lock(mutex);
    messages.push_back(Json{{"channel", channel}, {"message", message}});
  }
  void post(std::function<void()> task) override { task(); }
};

struct PageCall {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::pair<bool, std::string>> answer;

  Reply reply() {
    return Reply([this](bool resolved, std::string text) {
      std::lock_guard lock(mutex);
      answer.emplace(resolved, std::move(text));
      done.notify_all();
    });
  }
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answer.has_value(); }));
    return answer.value_or(std::pair{false, "no answer"});
  }
};

TEST_F(InstallTest, ThePageFindsTheUpdateAndAVerifiedInstallerIsStartedBeforeTheProgramLeavesOnce) {
  const std::string installer = read_file(TEST_INSTALLER).value();
  publish(installer, key_.sign(TEST_INSTALLER));

  RecordingWindow window;
  Bridge bridge({"1.6.0", "main"}, window);
  bridge.set_updater(make_shell_updater(settings(), http()));
  const std::string& script = bridge.page_script();
  const auto at = script.find("const token = '") + 15;
  const std::string token = script.substr(at, script.find('\'', at) - at);
  const auto call = [&](const std::string& command, const Json& args) {
    PageCall page;
    bridge.receive(to_compact_json(Json{{"token", token}, {"cmd", command}, {"args", args}}), page.reply());
    return page.wait();
  };

  const auto [found, update] = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(found) << update;
  EXPECT_EQ(update, R"({"rid":1,"version":"1.7.0","currentVersion":"1.6.0","date":"2026-12-01T10:00:00Z",)"
                    R"("body":"Pads light up"})");

  const auto [installed, text] = call("plugin:updater|download_and_install", {{"onEvent", 42}, {"rid", 1}});
  ASSERT_TRUE(installed) << text;
  // The answer and the closing are one task on the main thread; here the answer comes first.
  const auto closes = [&] {
    std::lock_guard lock(window.mutex);
    return window.closes;
  };
  ASSERT_TRUE(wait_until([&] { return closes() == 1; }));
  {
    std::lock_guard lock(window.mutex);
    ASSERT_GE(window.messages.size(), 3u);
    EXPECT_EQ(window.messages.front(), (Json{{"channel", 42},
                                             {"message", {{"event", "Started"}, {"data", {{"contentLength", installer.size()}}}}}}));
    EXPECT_EQ(window.messages.back(), (Json{{"channel", 42}, {"message", {{"event", "Finished"}}}}));
  }

  // The installer records that it ran beside itself: the one file kept in the download folder.
  ASSERT_TRUE(wait_until([&] { return files_in(downloads_.path()).size() == 2; }));
  const auto kept = files_in(downloads_.path());
  EXPECT_EQ(kept[1], kept[0] + ".ran");
  EXPECT_EQ(read_file(downloads_.path() / kept[0]).value_or(""), installer);

  const auto [refused, why] = call("plugin:updater|download_and_install", {{"rid", 1}});
  EXPECT_FALSE(refused);
  EXPECT_NE(why.find("onEvent"), std::string::npos) << why;
  EXPECT_FALSE(call("plugin:updater|install", Json::object()).first);
  EXPECT_EQ(closes(), 1);
}

TEST_F(InstallTest, ProgressAddsUpToTheFileAndStartedCarriesTheLengthOnlyWhenTheServerSentIt) {
  std::string contents(300 * 1024, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7919 % 251);
  for (const std::string query : {"", "?nolength"}) {
    publish(contents, key_.sign_text(contents), query);
    started_.clear();
    auto updater = this->updater();
    const auto found = updater.check();
    ASSERT_TRUE(found && found->is_object()) << query;
    std::vector<Json> events;
    const Status installed = updater.download_and_install((*found)["rid"].get<std::uint64_t>(),
                                                          [&](const Json& m) { events.push_back(m); });
    ASSERT_TRUE(installed) << query << ": " << installed.error();

    ASSERT_GE(events.size(), 3u) << query;
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["data"].contains("contentLength"), query.empty()) << events.front().dump();
    if (query.empty()) {
      EXPECT_EQ(events.front()["data"]["contentLength"], contents.size());
    }
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, contents.size()) << query;
    ASSERT_EQ(started_.size(), 1u);
    ASSERT_EQ(started_[0].size(), 1u);
    EXPECT_EQ(std::filesystem::path(started_[0][0]).parent_path(), downloads_.path());
    EXPECT_EQ(read_file(started_[0][0]).value_or(""), contents);
#ifndef _WIN32  // on Windows a file takes the access rights of its folder
    EXPECT_EQ(std::filesystem::status(started_[0][0]).permissions(), std::filesystem::perms::owner_all);
#endif
    std::filesystem::remove(started_[0][0]);
  }
}

TEST_F(InstallTest, AFileThatFailsOrBreaksOffIsRemovedAndNothingStarts) {
  const std::string contents(64 * 1024, 'u');
  std::string tampered = contents;
  tampered[1000] = 'v';
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string query;
    const char* error;
  };
  const SigningKey other;
  const Case cases[] = {
      {"tampered file", tampered, key_.sign_text(contents), "", "update refused: the signature does not match"},
      {"signed by another key", contents, other.sign_text(contents), "", "update refused: the signature was made with another key"},
      {"broken-off download", contents, key_.sign_text(contents), "?cut", "update download failed"},
      {"missing file", contents, key_.sign_text(contents), "?status=404", "update download failed: the server answered 404"},
  };
  for (const auto& c : cases) {
    publish(c.served, c.signature, c.query);
    auto updater = this->updater();
    const auto found = updater.check();
    ASSERT_TRUE(found && found->is_object()) << c.what;
    const Status installed = updater.download_and_install(1, [](const Json&) {});
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.what << ": " << installed.error();
    EXPECT_TRUE(files_in(downloads_.path()).empty()) << c.what;
    EXPECT_TRUE(started_.empty()) << c.what;
  }
}

TEST_F(InstallTest, HttpAddressesRedirectsToHttpAndUntrustedCertificatesAreRefused) {
  const std::string contents = "installer";
  const std::string http_url = "http://127.0.0.1:" + server_.host().substr(server_.host().rfind(':') + 1) + "/installer";
  publish(contents, key_.sign_text(contents), "?redirect=" + http_url);
  auto redirected = updater();
  ASSERT_TRUE(redirected.check());
  const Status sent_to_http = redirected.download_and_install(1, [](const Json&) {});
  ASSERT_FALSE(sent_to_http);
#ifdef _WIN32
  const char* refusal = "only https addresses are fetched";  // the WinHTTP client follows redirects itself
#else
  const char* refusal = "protocol";  // libcurl refuses the redirect's protocol
#endif
  EXPECT_NE(sent_to_http.error().find(refusal), std::string::npos) << sent_to_http.error();
  EXPECT_TRUE(files_in(downloads_.path()).empty());
  EXPECT_TRUE(started_.empty());

  publish(contents, key_.sign_text(contents), "", http_url);
  const auto found = updater().check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("is not https"), std::string::npos) << found.error();

  auto feed = settings();
  feed.manifest_url = server_.host() + "/latest.json?redirect=" + http_url;
  EXPECT_FALSE(Updater(feed, http(), [](auto&) { return Status(); }).check());

  const auto untrusted = Updater(settings(),
                                 make_http_client({.ca_file = server_.other_ca_file(),
                                                   .timeout = std::chrono::seconds(20),
                                                   .stall_timeout = std::chrono::seconds(20)}),
                                 [](auto&) { return Status(); })
                             .check();
  EXPECT_FALSE(untrusted);
  // Only the https requests arrived: none went to the http address.
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/installer") << request.path;

  // An https feed that sends the download to http is refused by the client itself.
  auto client = http();
  const Status plain = client->download(http_url, {[](auto) {}, [](auto) { return true; }});
  EXPECT_FALSE(plain);
}

TEST_F(InstallTest, AnUnknownUpdateOrASecondInstallAtTheSameTimeIsRefusedAndLeavesNoFile) {
  auto fake = std::make_shared<FakeHttp>();
  fake->answer = HttpResponse{200, R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"c2ln"}}})"};
  std::mutex mutex;
  std::condition_variable changed;
  bool downloading = false, release = false;
  fake->on_download = [&](const std::string&, const DownloadSink& sink) {
    sink.started(std::nullopt);
    sink.chunk("part");
    std::unique_lock lock(mutex);
    downloading = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return Status(make_error("Transferred a partial file"));
  };
  auto updater = this->updater(fake);
  ASSERT_TRUE(updater.check());

  const Status unknown = updater.download_and_install(7, [](const Json&) {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no update is known under id 7");

  Status first;
  std::thread installing([&] { first = updater.download_and_install(1, [](const Json&) {}); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return downloading; }));
  }
  const Status second = updater.download_and_install(1, [](const Json&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already being installed");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  installing.join();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "update download failed: Transferred a partial file");
  EXPECT_TRUE(files_in(downloads_.path()).empty());
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace trovix
