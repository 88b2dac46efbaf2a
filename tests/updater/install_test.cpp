/*
 * Runs the update from the check to the start of the installer, mostly against a local https
 * server. InstallTest publishes an installer and its manifest; a test then calls check and passes
 * the id it found to download_and_install. The fixture's updater() records the installer instead
 * of starting it, while other tests start the real test program and wait for the file that
 * InstallerMark names. The first test goes through the Bridge as the page does, and the last one
 * uses FakeHttp to hold a download open. The tests also look at the download folder afterwards,
 * since success and failure alike must leave nothing there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "analytics/test_server.h"
#include "host/bridge.h"
#include "lib/updater_shell.h"
#include "updater/fake_http.h"
#include "updater/signing.h"
#include "updater/updater.h"

namespace trovix {
namespace {

// Lists direct entries, folders included, so a private folder left behind shows up even when it is
// empty. The order of a directory iterator is unspecified, hence the sort.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Where the test installer writes what it was started with, for one test.
class InstallerMark {
 public:
  // Members are initialised before this body runs, so dir_ already exists when the path is put
  // into the environment. The variable belongs to the whole process and a started installer
  // inherits it, so the mark must exist before the install begins.
  InstallerMark() { set(file().string()); }
  // Runs before dir_ is destroyed, so the variable is gone before the folder it points into.
  ~InstallerMark() { set({}); }
  std::filesystem::path file() const { return dir_.path() / "mark"; }
  // A file that cannot be read gives an empty text, which fails a comparison instead of throwing.
  std::string text() const { return read_file(file()).value_or(""); }
  bool wait() const { return wait_until([&] { return std::filesystem::exists(file()); }); }

 private:
  static void set(const std::string& value) {
#ifdef _WIN32
    // A null value deletes the variable. The temporary path lives until the call has returned, so
    // the pointer stays valid for it.
    SetEnvironmentVariableW(L"TROVIX_TEST_INSTALLER_MARK", value.empty() ? nullptr : std::filesystem::path(value).c_str());
#else
    if (value.empty()) ::unsetenv("TROVIX_TEST_INSTALLER_MARK");
    else ::setenv("TROVIX_TEST_INSTALLER_MARK", value.c_str(), 1);
#endif
  }
  TempDir dir_;
};

// What the test installer writes when the updater starts it.
std::string ran_text() {
#ifdef _WIN32
  return "ran /S /update";
#else
  return "ran fds=0";
#endif
}

// GoogleTest builds a new fixture for each test, so server, key, download folder and records are
// not shared between tests.
class InstallTest : public ::testing::Test {
 protected:
  // Serves `contents` as /name and a manifest of version 1.7.0 that points at `url` (default:
  // that file, with `query`) with `signature`.
  void publish(const std::string& contents, const std::string& signature, const std::string& query = "",
               std::string url = "") {
    // Publishing again under the same names replaces what was served, which lets one test go
    // through several releases.
    server_.serve_file("installer", contents);
    // The query tells the test server how to behave for this file, for example to leave out the
    // length or to break off.
    if (url.empty()) url = server_.host() + "/installer" + query;
    // The version carries a v here while sign() names 1.7.0 without it; the two must still count
    // as the same release.
    const Json manifest{{"version", "v1.7.0"},
                        {"notes", "Pads light up"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    server_.serve_file("latest.json", to_compact_json(manifest));
  }

  // A release 1.7.0 for this platform, signed as such.
  std::string sign(std::string_view contents) const { return key_.sign_release(contents, "1.7.0"); }

  UpdaterSettings settings() const {
    // The platform must stay equal to the key that publish() writes, or check would answer null as
    // for a missing platform.
    return {server_.host() + "/latest.json", key_.public_key(), "1.6.0", "linux-x86_64", downloads_.path()};
  }
  HttpSettings http_settings() const {
    // Wide limits for the local server, which a busy machine slows; the cases narrow the one they test.
    return {.ca_file = server_.ca_file(), .timeout = std::chrono::minutes(2), .rate_window = std::chrono::minutes(2)};
  }
  std::shared_ptr<HttpClient> http() const { return make_http_client(http_settings()); }
  // Records the installer it is given, as it is when it would start, and starts nothing.
  Updater updater(std::shared_ptr<HttpClient> client = nullptr, UpdaterSettings with = {}) {
    // An empty manifest address stands for "use the fixture's settings", so changed settings must
    // start from settings() to take effect.
    if (with.manifest_url.empty()) with = settings();
    // The function holds a pointer to the fixture, so the Updater must not outlive the test. It
    // reads through the PrivateDownload and not by path, so what is recorded is the content the
    // updater holds.
    return Updater(with, client ? client : http(), [this](PrivateDownload& installer, const std::vector<std::string>&) {
      std::string contents;
      EXPECT_TRUE(installer.read([&](std::string_view piece) { contents += piece; }));
      // Path, content and access rights are copied now, because the private folder is gone once
      // the install is over.
      started_.push_back({installer.path(), contents, std::filesystem::status(installer.path()).permissions(),
                          std::filesystem::status(installer.path().parent_path()).permissions()});
      // Reports a successful start, so the updater goes on as if the installer were running.
      return Status();
    });
  }

  struct Started {
    std::filesystem::path path;
    std::string contents;
    std::filesystem::perms file_mode, folder_mode;
  };
  TestServer server_;
  SigningKey key_;
  TempDir downloads_;
  std::vector<Started> started_;
};

// The window side of the bridge: records channel messages and the closing; tasks run where
// they are posted, as the main thread would run them in order.
struct RecordingWindow : WindowControl {
  // Guards messages and closes; the test takes it as well when it reads them.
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
  // Runs the task before returning, in the calling thread. The caller must not hold the mutex,
  // because a task that sends or closes locks it again and std::mutex is not recursive.
  void post(std::function<void()> task) override { task(); }
};

// Turns the asynchronous answer to one page call into a value that a test can wait for.
struct PageCall {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::pair<bool, std::string>> answer;

  // The callback points at this object, which therefore has to stay alive until the answer has
  // come.
  Reply reply() {
    return Reply([this](bool resolved, std::string text) {
      std::lock_guard lock(mutex);
      answer.emplace(resolved, std::move(text));
      // Notifies while the lock is still held, so wait() cannot return and let this object go
      // while the condition variable is in use.
      done.notify_all();
    });
  }
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex);
    // The predicate also covers an answer that arrived before the wait began.
    EXPECT_TRUE(done.wait_for(lock, std::chrono::minutes(2), [&] { return answer.has_value(); }));
    // A timeout does not throw: the caller gets a refusal with a readable text, and its own check
    // then fails.
    return answer.value_or(std::pair{false, "no answer"});
  }
};

TEST_F(InstallTest, ThePageFindsTheUpdateAndAVerifiedInstallerIsStartedBeforeTheProgramLeavesOnce) {
  const InstallerMark mark;
  const std::string installer = read_file(TEST_INSTALLER).value();
  publish(installer, sign(installer));

  RecordingWindow window;
  Bridge bridge({"1.6.0", "main"}, window);
  // This updater starts the real program, unlike the fixture's updater(), which only records it.
  bridge.set_updater(make_shell_updater(settings(), http()));
  const std::string& script = bridge.page_script();
  // The text searched for has 15 characters, so the token starts 15 after its position and ends
  // before the next quote. A change to that line of the page script must be followed here.
  const auto at = script.find("const token = '") + 15;
  const std::string token = script.substr(at, script.find('\'', at) - at);
  const auto call = [&](const std::string& command, const Json& args) {
    PageCall page;
    // The token goes with each call. The PageCall lives on this stack frame until wait() has the
    // answer.
    bridge.receive(to_compact_json(Json{{"token", token}, {"cmd", command}, {"args", args}}), page.reply());
    return page.wait();
  };

  const auto [found, update] = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(found) << update;
  // Compared as text, so the order of the fields counts too, and the v of the published version
  // must be gone.
  EXPECT_EQ(update, R"({"rid":1,"version":"1.7.0","currentVersion":"1.6.0","date":"2026-12-01T10:00:00Z",)"
                    R"("body":"Pads light up"})");

  // 42 is the channel that the progress messages must name, and 1 is the id that the check above
  // returned.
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
    // At least Started, one Progress and Finished; how many pieces the download comes in is left
    // open.
    ASSERT_GE(window.messages.size(), 3u);
    EXPECT_EQ(window.messages.front(), (Json{{"channel", 42},
                                             {"message", {{"event", "Started"}, {"data", {{"contentLength", installer.size()}}}}}}));
    EXPECT_EQ(window.messages.back(), (Json{{"channel", 42}, {"message", {{"event", "Finished"}}}}));
  }

  // The installer ran, silent on Windows, with no descriptor of ours on Linux.
  ASSERT_TRUE(mark.wait());
  EXPECT_EQ(mark.text(), ran_text());
  // Its private folder goes after use (on Windows, once it has ended, with the next download).
#ifdef _WIN32
  EXPECT_TRUE(wait_until([&] {
    // The new download has an entry of its own, so a count of 1 means that the older folder is
    // gone. The attempt is repeated because the installer may still be running.
    auto next = PrivateDownload::create(downloads_.path(), "trovix-update-", "next");
    return next && files_in(downloads_.path()).size() == 1;
  }));
#else
  EXPECT_TRUE(files_in(downloads_.path()).empty());
#endif

  // A call without a channel is refused, and the message has to name the missing argument.
  const auto [refused, why] = call("plugin:updater|download_and_install", {{"rid", 1}});
  EXPECT_FALSE(refused);
  EXPECT_NE(why.find("onEvent"), std::string::npos) << why;
  EXPECT_FALSE(call("plugin:updater|install", Json::object()).first);
  // Neither refused call may close the window again.
  EXPECT_EQ(closes(), 1);
}

TEST_F(InstallTest, ProgressAddsUpToTheFileAndStartedCarriesTheLengthOnlyWhenTheServerSentIt) {
  std::string contents(300 * 1024, '\0');
  // The values repeat after 251 bytes, a prime number, so blocks of a power of two in size differ
  // from their neighbours. A piece that is lost, doubled or swapped therefore changes the content.
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7919 % 251);
  for (const std::string query : {"", "?nolength"}) {
    publish(contents, sign(contents), query);
    // The second round would otherwise still hold the record of the first, and the count of one
    // below would fail.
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
    // The length must be there exactly when the query is empty, that is, when the server was not
    // told to leave it out.
    EXPECT_EQ(events.front()["data"].contains("contentLength"), query.empty()) << events.front().dump();
    if (query.empty()) {
      EXPECT_EQ(events.front()["data"]["contentLength"], contents.size());
    }
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    // Skips the first and the last event, which were checked above; all between them must be
    // Progress, and their lengths must add up to 300 * 1024 = 307200.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, contents.size()) << query;
    // Stops here if nothing was recorded, since the next lines read the first record.
    ASSERT_EQ(started_.size(), 1u);
    // In a fresh folder of its own, gone after use.
    EXPECT_EQ(started_[0].path.parent_path().parent_path(), downloads_.path());
    EXPECT_EQ(started_[0].contents, contents);
#ifndef _WIN32  // on Windows a file takes the access rights of its folder
    // Read, write and execute for the owner and nothing for others: the program must be able to
    // start, but no other account may read or replace it.
    EXPECT_EQ(started_[0].file_mode, std::filesystem::perms::owner_all);
    EXPECT_EQ(started_[0].folder_mode, std::filesystem::perms::owner_all);
#endif
    EXPECT_TRUE(files_in(downloads_.path()).empty());
  }
}

TEST_F(InstallTest, AnInstallerThatFailsAnyCheckOrArrivesTooSlowlyIsRemovedAndNothingStarts) {
  const std::string contents(64 * 1024, 'u');
  std::string tampered = contents;
  // Changes one byte and keeps the length, so the size cannot give it away and the signature has
  // to.
  tampered[1000] = 'v';
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string query;
    const char* error;
    // Narrows the limits for one case; the default leaves the fixture's wide ones in place.
    std::function<void(UpdaterSettings&, HttpSettings&)> limits = [](auto&, auto&) {};
  };
  const SigningKey other;
  // The content has 65536 bytes, one more than the limit of 65535, and is tried with and without
  // an announced length. In the deadline case the rate window stays at two minutes, so the 1.5 s
  // deadline strikes first.
  const Case cases[] = {
      {"tampered file", tampered, sign(contents), "", "update refused: the signature does not match"},
      {"signed by another key", contents, other.sign_release(contents, "1.7.0"), "",
       "update refused: the signature was made with another key"},
      {"rollback: an older signed installer as 1.7.0", contents, key_.sign_release(contents, "1.6.0"), "",
       "update refused: the signature is for version 1.6.0"},
      {"another platform's installer", contents, key_.sign_release(contents, "1.7.0", "windows-x86_64"), "",
       "update refused: the signature is for windows-x86_64"},
      {"broken-off download", contents, sign(contents), "?cut", "update download failed"},
      {"missing file", contents, sign(contents), "?status=404", "update download failed: the server answered 404"},
      {"larger than the limit, announced", contents, sign(contents), "",
       "update download failed: the installer is larger than 65535 bytes",
       [](UpdaterSettings& u, HttpSettings&) { u.download_limit = 65535; }},
      {"larger than the limit, unannounced", contents, sign(contents), "?nolength",
       "update download failed: the installer is larger than 65535 bytes",
       [](UpdaterSettings& u, HttpSettings&) { u.download_limit = 65535; }},
      {"a trickle", contents, sign(contents), "?slow=512",
       "update download failed: the transfer was slower than 102400 bytes a second over 1 s",
       [](UpdaterSettings&, HttpSettings& h) { h.min_rate = 100 * 1024, h.rate_window = std::chrono::seconds(1); }},
      {"a stall", contents, sign(contents), "?stall",
       "update download failed: the transfer was slower than 1024 bytes a second over 1 s",
       [](UpdaterSettings&, HttpSettings& h) { h.rate_window = std::chrono::seconds(1); }},
      {"past the deadline", contents, sign(contents), "?slow=2048",
       "update download failed: the transfer took longer than 1.5 s",
       [](UpdaterSettings&, HttpSettings& h) { h.download_deadline = std::chrono::milliseconds(1500); }},
  };
  for (const auto& c : cases) {
    publish(c.served, c.signature, c.query);
    UpdaterSettings settings = this->settings();
    HttpSettings http = http_settings();
    c.limits(settings, http);
    auto updater = this->updater(make_http_client(http), settings);
    const auto found = updater.check();
    // Some signatures are refused at the check already and other faults show during the download.
    // Both errors land in one Status, so the table need not say which step refuses.
    const Status installed =
        found ? updater.download_and_install(1, [](const Json&) {}) : Status(make_error(found.error()));
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.what << ": " << installed.error();
    // The private folder must be gone as well, not just the file in it.
    EXPECT_TRUE(files_in(downloads_.path()).empty()) << c.what;
    EXPECT_TRUE(started_.empty()) << c.what;
  }
}

TEST_F(InstallTest, AManifestLargerThanOneMebibyteIsRefusedWhileItArrives) {
  for (const std::string query : {"", "?nolength"}) {
    // One byte above 1024 * 1024 = 1048576. Without an announced length the client has to count
    // what arrives.
    server_.serve_file("latest.json", std::string(1024 * 1024 + 1, ' '));
    auto feed = settings();
    feed.manifest_url += query;
    const auto found = Updater(feed, http()).check();
    ASSERT_FALSE(found) << query;
    EXPECT_EQ(found.error(), "update check failed: the answer is larger than 1048576 bytes") << query;
  }
  // One byte less is read (and is no manifest).
  server_.serve_file("latest.json", std::string(1024 * 1024, ' '));
  const auto read = Updater(settings(), http()).check();
  ASSERT_FALSE(read);
  // Blanks alone are not JSON, so this error shows that the size passed and the text reached the
  // parser.
  EXPECT_NE(read.error().find("not JSON"), std::string::npos) << read.error();
}

TEST_F(InstallTest, TheBytesStartedAreTheBytesVerifiedByAbsolutePathWithoutAShell) {
  const InstallerMark mark;
  const std::string installer = read_file(TEST_INSTALLER).value();
  // What someone who could write the download folder would put in the installer's place.
  const std::string script = "#!/bin/sh\necho swapped > \"$TROVIX_TEST_INSTALLER_MARK\"\n";
  // Lies in the download folder itself, so the rename below stays within one file system.
  const std::filesystem::path planted = downloads_.path() / "planted";
#ifndef _WIN32
  // A descriptor left open without close-on-exec must not reach the installer.
  const int leaked = ::open("/dev/null", O_RDONLY);
#endif

  publish(installer, sign(installer));
  bool replaced = false;
  // Called at the point where the installer would start. It puts the script under the installer's
  // name first and then starts the PrivateDownload, which must still run the verified content.
  Updater swapping(settings(), http(), [&](PrivateDownload& file, const std::vector<std::string>& arguments) {
    EXPECT_TRUE(write_file_atomic(planted, script));
    std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    // The variant with an error code does not throw, because on Windows the rename is expected to
    // fail.
    std::error_code error;
    std::filesystem::rename(planted, file.path(), error);
    replaced = !error;
    return file.start(arguments);
  });
  ASSERT_TRUE(swapping.check());
  const Status installed = swapping.download_and_install(1, [](const Json&) {});
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(mark.wait());
  EXPECT_EQ(mark.text(), ran_text());
#ifdef _WIN32
  EXPECT_FALSE(replaced) << "the sealed installer could be replaced";
#else
  EXPECT_TRUE(replaced);  // the name, but not what is held and started
  ::close(leaked);

  // A signed script's interpreter reads what is held too, through the one descriptor it gets.
  const std::string signed_script = "#!/bin/sh\nexec '" + std::string(TEST_INSTALLER) + "' script\n";
  // Without this, wait() would return at once on the file of the run before.
  std::filesystem::remove(mark.file());
  publish(signed_script, sign(signed_script));
  const auto found = swapping.check();
  ASSERT_TRUE(found && found->is_object());
  // This updater has already found an update, so the id is taken from the new answer and not
  // assumed to be 1.
  const Status script_installed = swapping.download_and_install((*found)["rid"].get<std::uint64_t>(), [](const Json&) {});
  ASSERT_TRUE(script_installed) << script_installed.error();
  ASSERT_TRUE(mark.wait());
  EXPECT_EQ(mark.text(), "ran script fds=1");
#endif

  // A signed file that is no program is refused by the system, never handed to a shell.
  const std::string no_header = "echo shell > \"$TROVIX_TEST_INSTALLER_MARK\"\n";
  std::filesystem::remove(mark.file());
  publish(no_header, sign(no_header));
  // No start function is passed, so this updater uses its own way to start the file.
  Updater plain(settings(), http());
  ASSERT_TRUE(plain.check());
  const Status refused = plain.download_and_install(1, [](const Json&) {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("cannot start the update"), std::string::npos) << refused.error();
  // A shell would write the mark a little later, so the test watches for a second before it
  // accepts that nothing ran.
  EXPECT_FALSE(wait_until([&] { return std::filesystem::exists(mark.file()); }, std::chrono::seconds(1)));
}

TEST_F(InstallTest, HttpAddressesRedirectsToHttpAndUntrustedCertificatesAreRefused) {
  const std::string contents = "installer";
  // The same port with the http scheme. The search is for the last colon, because the scheme of
  // the address contains one too.
  const std::string http_url = "http://127.0.0.1:" + server_.host().substr(server_.host().rfind(':') + 1) + "/installer";
  publish(contents, sign(contents), "?redirect=" + http_url);
  auto redirected = updater();
  // The manifest itself names an https address, so the check passes and the redirect comes up
  // during the download.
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

  // Now the manifest names the http address directly, which the check refuses before any download.
  publish(contents, sign(contents), "", http_url);
  const auto found = updater().check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("is not https"), std::string::npos) << found.error();

  auto feed = settings();
  // This time it is the manifest request that is redirected, not the download.
  feed.manifest_url = server_.host() + "/latest.json?redirect=" + http_url;
  EXPECT_FALSE(Updater(feed, http()).check());

  auto other_ca = http_settings();
  // The server stays the same, but its certificate does not lead back to this authority.
  other_ca.ca_file = server_.other_ca_file();
  const auto untrusted = Updater(settings(), make_http_client(other_ca)).check();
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
  // The signature names the right release, so the check passes. The download fails on purpose, so
  // the content never gets as far as being verified.
  fake->answer = HttpResponse{
      200, to_compact_json(Json{{"version", "1.7.0"},
                                {"platforms", {{"linux-x86_64", {{"url", "https://h/a"}, {"signature", sign("a")}}}}}})};
  std::mutex mutex;
  std::condition_variable changed;
  bool downloading = false, release = false;
  // Runs in the installing thread: it sends one piece, reports that it has begun and then blocks,
  // which keeps the first install under way while the test tries a second.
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

  // Tried before an install is running, so the refusal can only be about the id.
  const Status unknown = updater.download_and_install(7, [](const Json&) {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no update is known under id 7");

  Status first;
  // The thread writes first, so the test must not read it before the join.
  std::thread installing([&] { first = updater.download_and_install(1, [](const Json&) {}); });
  {
    std::unique_lock lock(mutex);
    // Waits until the first install is really inside its download; a second call made earlier
    // could win the race and become the first.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return downloading; }));
  }
  const Status second = updater.download_and_install(1, [](const Json&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already being installed");
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the waiting download cannot miss the change between its test and its
    // sleep.
    release = true;
  }
  changed.notify_all();
  installing.join();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "update download failed: Transferred a partial file");
  // The piece that had arrived before the failure must be removed along with its folder.
  EXPECT_TRUE(files_in(downloads_.path()).empty());
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace trovix
