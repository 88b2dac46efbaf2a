/*
 * Checks the analytics client through its public calls and the exact bytes of its state file. The
 * AnalyticsState tests cover what is kept between runs: the identity, the one-time keys and the
 * first-seen time. The AnalyticsRecording tests cover what is held in memory: events, flags and
 * counters. A restart is played by dropping the client and opening another on the same config, and
 * set_clock() moves time so that stored and fresh timestamps can be told apart.
 */
#include "analytics/analytics.h"

#include <thread>

#include "fixture.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using AnalyticsState = AnalyticsFixture;
using AnalyticsRecording = AnalyticsFixture;

TEST_F(AnalyticsState, FirstStartWritesTheFileAndOneTimeKeysHoldAcrossStarts) {
  auto client = Analytics::open(config());
  EXPECT_EQ(text("analytics.json"),
            "{\n  \"identified\": null,\n  \"once\": [],\n  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}");
  EXPECT_TRUE(client->once("app_first_open"));
  EXPECT_FALSE(client->once("app_first_open"));
  EXPECT_TRUE(client->once("$first"));
  // The keys are saved in byte order, not in order of use: "$first" was added last but "$" sorts
  // before "a". The file is read while the client is still open, so a new key must be saved at
  // once.
  const std::string saved =
      "{\n  \"identified\": null,\n  \"once\": [\n    \"$first\",\n    \"app_first_open\"\n  ],\n"
      "  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}";
  EXPECT_EQ(text("analytics.json"), saved);

  client.reset();
  // One day later, so an unchanged first_seen can only have come from the file and not from the
  // clock.
  set_clock(kNow + 86400);
  client = Analytics::open(config());
  EXPECT_FALSE(client->once("app_first_open"));
  EXPECT_EQ(client->first_seen(), "2026-03-05T07:08:09Z");
  EXPECT_EQ(text("analytics.json"), saved);
}

TEST_F(AnalyticsState, OnceOnAKnownKeyWritesNothing) {
  auto client = Analytics::open(config());
  EXPECT_TRUE(client->once("k"));
  // With the file gone, any write would bring it back, so its absence afterwards shows that a
  // known key causes none.
  fs::remove(file("analytics.json"));
  EXPECT_FALSE(client->once("k"));
  EXPECT_FALSE(fs::exists(file("analytics.json")));
}

// The first case drops an unknown member, whose inner duplicate names do no harm, and fills in the
// missing ones. The second keeps its stored values, with the two-byte character intact, despite
// the outer whitespace and other member order. The third treats a null first_seen like a missing
// one and takes the clock's time. No .bad file may appear for them.
TEST_F(AnalyticsState, ValidFilesAreRewrittenInTheirCanonicalForm) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"once": ["zeta", "$alpha"], "extra": {"once": 1, "once": 2}})",
       "{\n  \"identified\": null,\n  \"once\": [\n    \"$alpha\",\n    \"zeta\"\n  ],\n"
       "  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}"},
      {"\n{\"first_seen\":\"2020-01-01T00:00:00Z\",\"identified\":\"user \xc3\xa9\",\"once\":[]}\n ",
       "{\n  \"identified\": \"user \xc3\xa9\",\n  \"once\": [],\n  \"first_seen\": \"2020-01-01T00:00:00Z\"\n}"},
      {R"({"identified": null, "first_seen": null})",
       "{\n  \"identified\": null,\n  \"once\": [],\n  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(file("analytics.json"), c.before));
    auto client = Analytics::open(config());
    EXPECT_EQ(text("analytics.json"), c.after) << c.before;
    EXPECT_FALSE(fs::exists(file("analytics.json.bad"))) << c.before;
  }
}

// Each case breaks one rule: a repeated top-level name, a null list, a null key, a number as
// identity, a boolean as time, an array as root, a second value after the first, an unclosed
// object and a byte that is not UTF-8. One fault discards the whole state, even where the key "a"
// itself reads well.
TEST_F(AnalyticsState, InvalidFileForgetsItsKeysAndIsKeptAside) {
  const std::string cases[] = {
      R"({"once": ["a"], "once": ["a"]})",
      R"({"once": null})",
      R"({"once": ["a", null]})",
      R"({"once": ["a"], "identified": 5})",
      R"({"once": ["a"], "first_seen": true})",
      R"(["a"])",
      R"({"once": ["a"]} {})",
      R"({"once": ["a"])",
      "{\"once\": [\"a\"], \"identified\": \"\xff\"}",
  };
  for (const auto& content : cases) {
    ASSERT_TRUE(write_file_atomic(file("analytics.json"), content));
    auto client = Analytics::open(config());
    EXPECT_EQ(text("analytics.json.bad"), content);
    EXPECT_EQ(text("analytics.json"),
              "{\n  \"identified\": null,\n  \"once\": [],\n  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}")
        << content;
    // True means that the key counts as new, so nothing of the bad file was taken over.
    EXPECT_TRUE(client->once("a")) << content;
  }
}

TEST_F(AnalyticsRecording, EventsCarryTheIdentityTheClockAndPropertiesInByteOrder) {
  ASSERT_TRUE(write_file_atomic(file("analytics.json"), R"({"identified": "user-7"})"));
  auto client = Analytics::open(config());
  client->track("app_opened", {{"zeta", 1}, {"os", "linux"}, {"$set_once", {{"b", 2}, {"a", 1}}}, {"$set", Properties::object()}});
  client->track("same_second");
  // A time before 1970 is held at the epoch, while 253402300800, the first second after the year
  // 9999, gives a five-digit year.
  set_clock(-5);
  client->track("before_1970", 7);
  set_clock(253402300800);
  client->track("after_9999", nullptr);

  const auto events = client->take_pending();
  // This must end the test on a mismatch, because the loop below uses the event count to index the
  // four expected entries.
  ASSERT_EQ(events.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"app_opened", "2026-03-05T07:08:09Z"},
      {"same_second", "2026-03-05T07:08:09Z"},
      {"before_1970", "1970-01-01T00:00:00Z"},
      {"after_9999", "10000-01-01T00:00:00Z"},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].event, expected[i].first);
    EXPECT_EQ(events[i].timestamp, expected[i].second);
    EXPECT_EQ(events[i].distinct_id, "user-7");
  }
  // Sorting reaches nested objects too: "b" and "a" swap places inside "$set_once", and "$set"
  // precedes the longer name it begins.
  EXPECT_EQ(compact_text(events[0].properties),
            R"({"$set":{},"$set_once":{"a":1,"b":2},"os":"linux","zeta":1})");
  EXPECT_EQ(compact_text(events[1].properties), "{}");
  // Taking the events also removes them, so a second call finds none.
  EXPECT_TRUE(client->take_pending().empty());
}

TEST_F(AnalyticsRecording, FlagsAndCountersLastOneRunAndFeedTheSessionSummary) {
  auto client = Analytics::open(config());
  EXPECT_EQ(compact_text(client->session_properties(0)),
            R"({"mappings_created":0,"session_secs":0,"used_gyro":false,"used_presets":false,"used_rumble":false})");
  EXPECT_TRUE(client->flag("used_rumble"));
  EXPECT_FALSE(client->flag("used_rumble"));
  EXPECT_TRUE(client->flag("mapped:cross:base"));
  client->increment("mappings_created");
  client->increment("mappings_created");
  // The largest 64-bit value must come out digit for digit, which a signed or floating-point
  // conversion would spoil.
  EXPECT_EQ(compact_text(client->session_properties(18446744073709551615ull)),
            R"({"mappings_created":2,"session_secs":18446744073709551615,"used_gyro":false,"used_presets":false,"used_rumble":true})");

  client.reset();
  client = Analytics::open(config());
  // The flag counts as new again and the counter is back at 0, since neither is kept in the state
  // file.
  EXPECT_TRUE(client->flag("used_rumble"));
  EXPECT_EQ(client->session_properties(1)["mappings_created"], 0);
}

TEST_F(AnalyticsRecording, OffRecordsNothingButKeepsItsStateFile) {
  AnalyticsConfig no_key = config();
  no_key.api_key.reset();
  AnalyticsConfig no_host = config("");
  for (const auto& c : {no_key, no_host}) {
    // Removed on each pass, so that the file compared below was written by this client and not by
    // the one before.
    fs::remove(file("analytics.json"));
    auto client = Analytics::open(c);
    EXPECT_FALSE(client->enabled());
    // False even for a key not seen before, and the key must not show up in the saved list either.
    EXPECT_FALSE(client->once("app_first_open"));
    EXPECT_FALSE(client->flag("used_gyro"));
    client->increment("mappings_created");
    client->track("app_opened");
    EXPECT_TRUE(client->take_pending().empty());
    EXPECT_EQ(client->first_seen(), "2026-03-05T07:08:09Z");
    EXPECT_EQ(client->session_properties(3)["mappings_created"], 0);
    EXPECT_EQ(text("analytics.json"),
              "{\n  \"identified\": null,\n  \"once\": [],\n  \"first_seen\": \"2026-03-05T07:08:09Z\"\n}");
  }
}

// Four threads of 500 rounds must give 2000 events and a count of 2000. Each thread also saves
// five one-time keys, at rounds 0, 100, 200, 300 and 400, with its own number in them so that none
// coincide; the flag names are shared, so threads compete for the same ones.
TEST_F(AnalyticsRecording, ManyThreadsRecordWithoutLosingAnything) {
  auto client = Analytics::open(config());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&client, t] {
      for (int i = 0; i < 500; ++i) {
        client->track("e", {{"t", t}, {"i", i}});
        client->increment("mappings_created");
        client->flag("f" + std::to_string(i));
        if (i % 100 == 0) client->once("k" + std::to_string(t) + "-" + std::to_string(i));
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(client->take_pending().size(), 2000u);
  EXPECT_EQ(client->session_properties(0)["mappings_created"], 2000);
  client.reset();
  // Read back by a new client, so a false answer shows that the key reached the file and was not
  // overwritten by another thread's save.
  client = Analytics::open(config());
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 500; i += 100)
      EXPECT_FALSE(client->once("k" + std::to_string(t) + "-" + std::to_string(i))) << t << " " << i;
}

}  // namespace
}  // namespace trovix
