/*
 * Runs analytics clients against a local HTTPS server and checks both ends: what the server
 * accepted and what is left in analytics_queue.json. A tracked event waits in memory until a flush
 * posts the queue file's events, then those in memory, as one batch. A failed post puts the batch
 * back in the file; a successful one leaves no file. Tests set the server's answer before the
 * flush that should meet it. After flush() they poll, since the upload may still be running; after
 * flush_blocking() they check at once.
 */
#include <algorithm>
#include <chrono>

#include "analytics/analytics.h"
#include "analytics/queue.h"
#include "fixture.h"
#include "test_server.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class Delivery : public AnalyticsFixture {
 protected:
  AnalyticsConfig delivering() const {
    AnalyticsConfig c = config(server_.host());
    c.ca_file = server_.ca_file();
    return c;
  }

  static Names names_in_body(const std::string& body) {
    Names names;
    const auto parsed = nlohmann::json::parse(body);
    for (const auto& e : parsed["batch"]) names.push_back(e["event"]);
    return names;
  }

  // Every event the service accepted, in the order it accepted them.
  Names delivered() const {
    Names names;
    // An answer counts as accepted when it is three characters starting with 2, so "204" passes
    // while "503" and "silent" do not.
    for (const auto& r : server_.requests())
      if (r.answer.size() == 3 && r.answer[0] == '2')
        for (auto& name : names_in_body(r.body)) names.push_back(name);
    return names;
  }

  Names queued() const {
    Names names;
    // A missing file reads as an empty list, and a file that does not parse also gives no names.
    // An empty result therefore does not prove the file is gone; tests check that with fs::exists.
    if (auto events = parse_queue(read_file(file("analytics_queue.json")).value_or("[]")))
      for (const auto& e : *events) names.push_back(e.event);
    return names;
  }

  // Linux keeps one entry in this folder for each thread of the process, so counting entries
  // counts threads.
  static std::size_t thread_count() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
  }

  // Clients are locals of the test bodies, so they are destroyed before this server stops.
  TestServer server_;
};

TEST_F(Delivery, PostsTheQueueFileThenMemoryAsOneBodyOfExactBytes) {
  ASSERT_TRUE(write_file_atomic(
      file("analytics_queue.json"),
      R"([{"event":"left_over","distinct_id":"old","properties":{"x":[1,2.5]},"timestamp":"2026-01-01T00:00:00Z","extra":1}])"));
  auto client = Analytics::open(delivering());
  client->track("app_opened", {{"os", "linux"}, {"$set", {{"os", "linux"}}}, {"model", "pad \"\xc3\xa9\"\n"}});
  client->track("first_midi_sent");
  client->flush_blocking();

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/batch");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].expect, "");
  // The file's event comes first and loses its unknown "extra" field. Object keys come out sorted,
  // so "$set" precedes "os" although "os" was tracked first. The quote and line break are escaped,
  // while the two UTF-8 bytes of the accented letter stay as they are; they sit in an ordinary
  // literal because a raw one would not process the hex escapes.
  EXPECT_EQ(requests[0].body,
            R"({"api_key":"","batch":[)"
            R"({"distinct_id":"old","event":"left_over","properties":{"x":[1,2.5]},"timestamp":"2026-01-01T00:00:00Z"},)"
            R"({"distinct_id":"device-1","event":"app_opened","properties":{"$set":{"os":"linux"},"model":"pad \")"
            "\xc3\xa9"
            R"(\"\n","os":"linux"},"timestamp":"2026-03-05T07:08:09Z"},)"
            R"({"distinct_id":"device-1","event":"first_midi_sent","properties":{},"timestamp":"2026-03-05T07:08:09Z"}]})");
  EXPECT_FALSE(fs::exists(file("analytics_queue.json")));
}

TEST_F(Delivery, TwoHundredsAreDeliveredEveryOtherStatusIsRequeued) {
  const struct {
    const char* status;
    bool delivered;
  } cases[] = {{"200", true}, {"204", true}, {"299", true}, {"300", false}, {"404", false}, {"503", false}};
  std::size_t case_number = 0;
  for (const auto& c : cases) {
    AnalyticsConfig cfg = delivering();
    // A folder per status keeps the queue left by 300 out of the batch sent for 404.
    cfg.mapping_path = dir_.path() / c.status / "mapping.json";
    fs::create_directories(cfg.mapping_path.parent_path());
    server_.answer(c.status);
    auto client = Analytics::open(cfg);
    client->track("e", {{"status", c.status}});
    client->flush_blocking();

    // The server's log spans all the cases, so the count must grow by exactly one: a refused batch
    // is not retried within the same flush.
    EXPECT_EQ(server_.requests().size(), ++case_number);
    const auto queue = sibling_path(cfg.mapping_path, "analytics_queue.json");
    EXPECT_EQ(fs::exists(queue), !c.delivered) << c.status;
    if (!c.delivered) {
      // In the file the fields run event, distinct_id, properties, timestamp, unlike the sorted
      // keys of the posted body.
      EXPECT_EQ(read_file(queue).value_or(""),
                std::string(R"([{"event":"e","distinct_id":"device-1","properties":{"status":")") + c.status +
                    R"("},"timestamp":"2026-03-05T07:08:09Z"}])");
    }
  }
}

TEST_F(Delivery, SilentServiceTimesOutAndTheBatchIsRequeuedOnce) {
  server_.answer("silent");
  auto client = Analytics::open(delivering());
  client->track("e1");
  // The server holds the connection until the client lets go: only the client's time-out ends it.
  client->flush_blocking();
  EXPECT_EQ(queued(), Names{"e1"});
  EXPECT_EQ(server_.requests().size(), 1u);

  // Nothing new is tracked before the second flush, so the e1 it delivers can only be the one
  // requeued after the time-out.
  server_.answer("200");
  client->flush_blocking();
  EXPECT_EQ(delivered(), Names{"e1"});
  EXPECT_FALSE(fs::exists(file("analytics_queue.json")));
}

TEST_F(Delivery, UntrustedCertificateIsAFailedDelivery) {
  for (const fs::path& ca : {fs::path(), server_.other_ca_file()}) {
    AnalyticsConfig cfg = delivering();
    cfg.ca_file = ca;  // none: the system's roots, which do not know the test CA
    auto client = Analytics::open(cfg);
    client->track("e");
    client->flush_blocking();
#ifdef _WIN32
    // WinHTTP checks a test CA once the connection is up: the request's head may arrive, never its body.
    EXPECT_TRUE(server_.batch_events().empty()) << ca;
#else
    // Verification fails during the TLS handshake, before any HTTP is sent, so the server logs
    // nothing.
    EXPECT_TRUE(server_.requests().empty()) << ca;
#endif
    EXPECT_EQ(queued(), Names{"e"}) << ca;
    // Left in place, this file would add the first round's event to the second round's batch, and
    // queued() would then hold two names.
    fs::remove(file("analytics_queue.json"));
  }
}

// The limit of 500 applies when events go back to the file, not when they are sent: 499 old and 3
// new events make a body of 502, then the two oldest are dropped. That leaves old-2 to old-498 at
// indexes 0 to 496 and the new ones at 497 to 499.
TEST_F(Delivery, RequeueKeepsTheNewest500) {
  std::vector<Event> old;
  for (int i = 0; i < 499; ++i)
    old.push_back({"old-" + std::to_string(i), "device-1", Properties::object(), "2026-01-01T00:00:00Z"});
  ASSERT_TRUE(write_file_atomic(file("analytics_queue.json"), queue_text(old)));
  server_.answer("503");
  auto client = Analytics::open(delivering());
  for (const char* name : {"new-0", "new-1", "new-2"}) client->track(name);
  client->flush_blocking();

  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(names_in_body(server_.requests()[0].body).size(), 502u);
  EXPECT_EQ(server_.requests()[0].expect, "");  // a large body goes without a 100-continue wait
  const Names queue = queued();
  ASSERT_EQ(queue.size(), 500u);
  EXPECT_EQ(queue.front(), "old-2");
  EXPECT_EQ(queue[496], "old-498");
  EXPECT_EQ(queue.back(), "new-2");
}

TEST_F(Delivery, NothingWaitingMakesNoRequestAndNoFile) {
  auto client = Analytics::open(delivering());
  client->flush();
  client->flush_blocking();
  EXPECT_TRUE(server_.requests().empty());
  // A queue file, even one holding an empty list, would make this two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);  // analytics.json
}

TEST_F(Delivery, InvalidQueueFileIsKeptAsideAndMemoryIsSent) {
  // The second event has no timestamp. One incomplete event makes the whole file invalid, so the
  // complete event "a" is not sent either.
  const std::string bad = R"([{"event":"a","distinct_id":"d","properties":{},"timestamp":"t"},{"event":"b","distinct_id":"d","properties":{}}])";
  ASSERT_TRUE(write_file_atomic(file("analytics_queue.json"), bad));
  auto client = Analytics::open(delivering());
  client->track("e1");
  client->flush_blocking();
  EXPECT_EQ(delivered(), Names{"e1"});
  EXPECT_FALSE(fs::exists(file("analytics_queue.json")));
  EXPECT_EQ(text("analytics_queue.json.bad"), bad);
}

TEST_F(Delivery, ServiceDownForSeveralFlushesThenBackGetsEveryEventOnceInOrderAcrossARestart) {
  server_.answer("503");
  auto client = Analytics::open(delivering());
  client->track("e1");
  client->flush();
  // Waiting here puts e1 through a failed flush of its own; e2 and e3 then join it in a second
  // one, which must append them after it.
  ASSERT_TRUE(wait_until([&] { return queued() == Names{"e1"}; }));
  client->track("e2");
  client->track("e3");
  client->flush();
  ASSERT_TRUE(wait_until([&] { return queued() == Names{"e1", "e2", "e3"}; }));
  client->track("app_closed");
  client->flush_blocking();
  EXPECT_EQ(queued(), (Names{"e1", "e2", "e3", "app_closed"}));
  // The first client is gone before the next one opens, so the queue file alone carries the four
  // events across the restart.
  client.reset();

  server_.answer("200");
  client = Analytics::open(delivering());
  client->track("app_opened");
  client->flush();
  const Names all{"e1", "e2", "e3", "app_closed", "app_opened"};
  EXPECT_TRUE(wait_until([&] { return delivered() == all; }));
  client.reset();
  // Compared again once the client is gone, so that a late second delivery of an event would show
  // up as an extra name.
  EXPECT_EQ(delivered(), all);
  EXPECT_FALSE(fs::exists(file("analytics_queue.json")));
}

TEST_F(Delivery, ExitDuringASlowStartUpUploadLosesNothing) {
  server_.answer("silent");
  auto client = Analytics::open(delivering());
  client->track("app_opened");
  client->flush();
  // The upload must be under way before app_closed is tracked; otherwise both events could leave
  // in one batch and the exit flush would have no running upload to deal with.
  ASSERT_TRUE(server_.wait_for_requests(1));
  client->track("app_closed");
  client->flush_blocking();
  client.reset();
  Names queue = queued();
  // Two separate flushes may requeue these events in either order, so only the set of names is
  // compared.
  std::sort(queue.begin(), queue.end());
  EXPECT_EQ(queue, (Names{"app_closed", "app_opened"}));

  server_.answer("200");
  client = Analytics::open(delivering());
  client->flush_blocking();
  Names sent = delivered();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (Names{"app_closed", "app_opened"}));
}

TEST_F(Delivery, FailedQueueWriteKeepsTheEventsInMemory) {
  ASSERT_TRUE(write_file_atomic(file("not_a_folder"), ""));
  AnalyticsConfig cfg = delivering();
  // The parent of this path is a regular file, so no queue file can be created beside the mapping
  // and the requeue after the 503 has to fall back on memory.
  cfg.mapping_path = file("not_a_folder") / "mapping.json";
  server_.answer("503");
  auto client = Analytics::open(cfg);
  client->track("e1");
  client->flush_blocking();
  client->track("e2");
  server_.answer("200");
  client->flush_blocking();
  EXPECT_EQ(delivered(), (Names{"e1", "e2"}));
}

TEST_F(Delivery, FlushThreadUploadsEveryInterval) {
  AnalyticsConfig cfg = delivering();
  cfg.flush_interval = 20ms;
  auto client = Analytics::open(cfg);
  ASSERT_TRUE(client->start_flush_thread().ok());
  client->track("e1");
  ASSERT_TRUE(wait_until([&] { return delivered() == Names{"e1"}; }));
  // No test code calls flush here: e2 arrives only if the thread goes round again after its first
  // upload.
  client->track("e2");
  ASSERT_TRUE(wait_until([&] { return delivered() == Names{"e1", "e2"}; }));
}

TEST_F(Delivery, ExitFlushWhileTheFlushThreadRunsLosesNoEvent) {
  // On Windows this test's own reads of the queue file make a flush's removal of it fail now
  // and then: those events must stay queued once, not be sent and queued again.
  // With the service down every event must be back in the queue file the moment the exit
  // flush returns: the process ends right after it.
  server_.answer("503");
  AnalyticsConfig cfg = delivering();
  // So short an interval makes periodic flushes likely to overlap the exit flush.
  cfg.flush_interval = 1ms;
  // Grows over all runs because the queue file is never emptied: 5 names after the first run, 150
  // after the last, well under the 500 at which old events would be dropped.
  Names tracked;
  for (int run = 0; run < 30; ++run) {
    auto client = Analytics::open(cfg);
    ASSERT_TRUE(client->start_flush_thread().ok());
    for (int i = 0; i < 5; ++i) {
      tracked.push_back("r" + std::to_string(run) + "e" + std::to_string(i));
      client->track(tracked.back());
    }
    // Let the periodic flush take part before the exit flush: its failed upload requeues.
    ASSERT_TRUE(wait_until([&] {
      const Names queue = queued();
      return std::find(queue.begin(), queue.end(), tracked.back()) != queue.end();
    }));
    client->flush_blocking();
    Names queue = queued();
    std::sort(queue.begin(), queue.end());
    Names expected = tracked;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(queue, expected) << "run " << run;
  }
}

TEST_F(Delivery, OffMakesNoRequestStartsNoThreadAndLeavesTheQueueFile) {
  const std::string waiting = R"([{"event":"a","distinct_id":"d","properties":{},"timestamp":"t"}])";
  ASSERT_TRUE(write_file_atomic(file("analytics_queue.json"), waiting));
  AnalyticsConfig cfg = delivering();
  // Having no key at all is what turns analytics off; starting the flush thread still reports
  // success.
  cfg.api_key.reset();
  cfg.flush_interval = 1ms;
  auto client = Analytics::open(cfg);
  // Counted after the client is open, so only threads started by the calls below can change it.
  const std::size_t threads = thread_count();
  ASSERT_TRUE(client->start_flush_thread().ok());
  EXPECT_EQ(thread_count(), threads);
  client->track("e1");
  client->flush();
  client->flush_blocking();
  EXPECT_EQ(thread_count(), threads);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(text("analytics_queue.json"), waiting);
}

}  // namespace
}  // namespace trovix
