/*
 * Drives the bridge between page and host with a recording window in place of a real one. A test
 * reads the page token out of the generated script, sends calls as JSON text and looks at the
 * answer, at what the window recorded and at what the application handler saw. Events go the other
 * way: the bridge turns a batch of them into one script or message for the listeners registered by
 * earlier calls. The event queue tests cover the step before that, where events and tasks from
 * several threads are collected and delivered in order.
 */
#include "host/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host/event_queue.h"

namespace trovix {
namespace {

// Records what the bridge asks of the window. Its post runs the task before returning, so whatever
// the bridge posts is finished when the bridge call returns; a test that needs the delay overrides
// post with a queue.
struct FakeWindow : WindowControl {
  std::vector<bool> pinned;
  std::vector<std::string> opened;
  int restarts = 0;
  // Default-constructed it means success; a test assigns an error to make the next open_url fail.
  Status open_result;
  Status set_always_on_top(bool on) override {
    pinned.push_back(on);
    return {};
  }
  Status open_url(std::string_view url) override {
    opened.emplace_back(url);
    return open_result;
  }
  void restart() override { ++restarts; }
  void close() override {}
  void send_to_channel(std::uint64_t, const Json&) override {}
  void post(std::function<void()> task) override {
    ++posts;
    task();
  }
  // Counts requests for the main thread, which shows that the bridge asked for a delivery pass
  // even when no new event came.
  int posts = 0;
};

// The two flags keep three outcomes apart: no answer yet, a refusal (answered but not resolved)
// and a success. Checking resolved alone would take a missing answer for a refusal.
struct Answer {
  bool answered = false;
  bool resolved = false;
  std::string text;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : bridge_({"1.6.0", "main", {"engine-notice"}, PageTransport::WebKitReply, ""}, window_) {
    const std::string& script = bridge_.page_script();
    // The searched text is 15 characters long, so the sum is the index of the token's first
    // character; the next quote ends it.
    const auto start = script.find("const token = '") + 15;
    token_ = script.substr(start, script.find('\'', start) - start);
    bridge_.set_handler([this](Invocation& call) {
      // Logged before the command is looked at, so an empty list proves that a call never got as
      // far as the application.
      app_calls_.push_back(call.command + " " + to_compact_json(call.args) + " " + call.window);
      // Returning false tells the bridge that the command is unknown, and the bridge then writes
      // the not-found answer itself.
      if (call.command != "get_mapping") return false;
      call.reply.resolve(Json{{"layers", Json::array()}});
      return true;
    });
  }

  Answer call(std::string_view cmd, Json args = Json::object()) {
    return send(to_compact_json(Json{{"token", token_}, {"cmd", cmd}, {"args", std::move(args)}}));
  }
  // The reply writes into a local variable by reference, so it must come before this returns. That
  // holds for commands answered during the call; one whose reply is kept for later needs an Answer
  // that outlives the call.
  Answer send(const std::string& message) {
    Answer answer;
    bridge_.receive(message, Reply([&answer](bool resolved, std::string text) {
                      answer = {true, resolved, std::move(text)};
                    }));
    return answer;
  }
  std::string deliver(std::string_view name, std::string payload = "{}") {
    const PageEvent event{std::string(name), std::move(payload)};
    // The span covers just this one local event, which has to live until the script text is built.
    return bridge_.delivery_script({&event, 1});
  }

  // Must stay declared before the bridge: members are built in this order and destroyed in
  // reverse, and the bridge is constructed with a reference to this window.
  FakeWindow window_;
  Bridge bridge_;
  std::string token_;
  std::vector<std::string> app_calls_;
};

TEST_F(BridgeTest, ShellAnswersItsOwnCommandsAndRefusesEveryOtherPluginCommand) {
  const Answer version = call("plugin:app|version");
  EXPECT_TRUE(version.resolved);
  // A success carries JSON text, hence the quotes inside the string; a refusal carries its plain
  // message.
  EXPECT_EQ(version.text, "\"1.6.0\"");
#ifdef _WIN32
  EXPECT_EQ(call("plugin:os|platform").text, "\"windows\"");
#else
  EXPECT_EQ(call("plugin:os|platform").text, "\"linux\"");
#endif
  // Besides plugins the shell does not serve, the list has near misses: a wrong-case Version, and
  // close, which the window can do but the page may not ask for.
  for (const char* refused : {"plugin:fs|read_text_file", "plugin:updater|check", "plugin:window|close",
                              "plugin:app|Version", "plugin:event|emit", "plugin:shell|execute"}) {
    const Answer answer = call(refused, {{"path", "/etc/passwd"}});
    EXPECT_TRUE(answer.answered && !answer.resolved) << refused;
    EXPECT_NE(answer.text.find("not allowed"), std::string::npos) << refused;
  }
  EXPECT_TRUE(app_calls_.empty());
}

TEST_F(BridgeTest, OtherCommandsGoToTheApplicationWhichMayNotKnowThem) {
  const Answer mapping = call("get_mapping", {{"extra", 1}});
  EXPECT_TRUE(mapping.resolved);
  EXPECT_EQ(mapping.text, R"({"layers":[]})");
  const Answer unknown = call("get_Mapping");
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(unknown.text, "command get_Mapping not found");
  // Both calls were passed on, the unknown one too, with their arguments unchanged and the window
  // label taken from the bridge settings.
  EXPECT_EQ(app_calls_, (std::vector<std::string>{R"(get_mapping {"extra":1} main)", "get_Mapping {} main"}));
}

TEST_F(BridgeTest, CallsWithoutThePageTokenOrMalformedAreRefusedUntouched) {
  // In turn: no token, a wrong token, text that is not JSON, JSON that is not an object, and two
  // calls with the right token but a wrong type for args or cmd.
  for (const std::string& message : {
           std::string(R"({"cmd":"get_mapping","args":{}})"),
           std::string(R"({"token":"guess","cmd":"get_mapping"})"),
           std::string("not json"),
           std::string(R"(["get_mapping"])"),
           to_compact_json(Json{{"token", token_}, {"cmd", "get_mapping"}, {"args", Json::array()}}),
           to_compact_json(Json{{"token", token_}, {"cmd", 5}}),
       }) {
    const Answer answer = send(message);
    EXPECT_TRUE(answer.answered && !answer.resolved) << message;
  }
  EXPECT_TRUE(app_calls_.empty());
  // Leaving args out is allowed, whereas the array above was refused: absent and wrongly typed are
  // different cases.
  const Answer no_args = send(to_compact_json(Json{{"token", token_}, {"cmd", "get_mapping"}}));
  EXPECT_TRUE(no_args.resolved);
}

TEST_F(BridgeTest, CallsNestedBeyondTheLimitAreRefusedWithoutACrash) {
  // The call object and its arguments are the first two levels.
  auto nested_call = [&](std::size_t depth) {
    // The depth counts the two objects as well, so a depth of 5 writes three opening and three
    // closing brackets inside them.
    return R"({"token":")" + token_ + R"(","cmd":"get_mapping","args":{"deep":)" +
           std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
  };
  EXPECT_TRUE(send(nested_call(JSON_NESTING_LIMIT)).resolved);
  // One level over pins the exact boundary; the huge depth would exhaust the stack of a parser
  // that recursed without a limit.
  for (std::size_t depth : {JSON_NESTING_LIMIT + 1, std::size_t{100'000}}) {
    const Answer refused = send(nested_call(depth));
    EXPECT_TRUE(refused.answered && !refused.resolved) << depth;
    EXPECT_EQ(refused.text, "malformed call") << depth;
  }
  EXPECT_EQ(app_calls_.size(), 1u);
}

TEST_F(BridgeTest, EventsReachEachListenerUntilItUnlistensOrThePageIsReplaced) {
  // The handler is the number the page gave its callback, while the answer is the listener id
  // chosen by the bridge. Deliveries carry both, and unlisten takes the id.
  const Answer first = call("plugin:event|listen", {{"event", "pad-input"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  const Answer second = call("plugin:event|listen", {{"event", "pad-input"}, {"handler", 9}});
  const Answer other = call("plugin:event|listen", {{"event", "midi-status"}, {"handler", 11}});
  ASSERT_TRUE(first.resolved && second.resolved && other.resolved);
  EXPECT_NE(first.text, second.text);

  // One event with two listeners gives a single script with one entry each, in order of
  // registration. The payload is inserted as JSON, not as a quoted string.
  EXPECT_EQ(deliver("pad-input", R"({"control":"cross"})"),
            "window.__TROVIX__&&window.__TROVIX__.deliver([[7,{\"event\":\"pad-input\",\"id\":" + first.text +
                ",\"payload\":{\"control\":\"cross\"}}],[9,{\"event\":\"pad-input\",\"id\":" + second.text +
                ",\"payload\":{\"control\":\"cross\"}}]]);");
  // An empty script means there is nothing to run in the page.
  EXPECT_EQ(deliver("nobody-listens"), "");

  // Ids arrive as text but must be sent back as a number, hence the conversion.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "pad-input"}, {"eventId", std::stoi(first.text)}}).resolved);
  const std::string after = deliver("pad-input");
  EXPECT_EQ(after.find("[7,"), std::string::npos);
  EXPECT_NE(after.find("[9,"), std::string::npos);

  bridge_.page_reset();
  EXPECT_EQ(deliver("pad-input"), "");
  EXPECT_EQ(deliver("midi-status"), "");
}

// Only names listed in the bridge settings are kept, here engine-notice, and of those only the
// latest event. The early pad-input is therefore lost, and so is the first notice.
TEST_F(BridgeTest, TheLastKeptEventNoOneHeardReachesTheNextListenerOnceBeforeNewerEvents) {
  EXPECT_EQ(deliver("engine-notice", R"({"message":"first"})"), "");
  EXPECT_EQ(deliver("engine-notice", R"({"message":"last"})"), "");
  EXPECT_EQ(deliver("pad-input", R"({"control":"early"})"), "");
  // Taken after the unheard events, so that a rise can come only from the two listen calls.
  // Without that request, the kept notice would wait until some other event happened to arrive.
  const int posts = window_.posts;
  const Answer notice = call("plugin:event|listen", {{"event", "engine-notice"}, {"handler", 5}});
  const Answer input = call("plugin:event|listen", {{"event", "pad-input"}, {"handler", 6}});
  ASSERT_TRUE(notice.resolved && input.resolved);
  EXPECT_GT(window_.posts, posts) << "no delivery pass was asked for";

  // The owed notice comes before the event that triggers this delivery, so the page sees them in
  // the order they happened.
  EXPECT_EQ(deliver("pad-input", R"({"control":"cross"})"),
            "window.__TROVIX__&&window.__TROVIX__.deliver([[5,{\"event\":\"engine-notice\",\"id\":" + notice.text +
                ",\"payload\":{\"message\":\"last\"}}],[6,{\"event\":\"pad-input\",\"id\":" + input.text +
                ",\"payload\":{\"control\":\"cross\"}}]]);");
  // The kept event was handed over once and must not come back with the next delivery.
  EXPECT_EQ(deliver("pad-input").find("last"), std::string::npos);

  // Heard, it is not kept; after a reload the page's new listener gets what came meanwhile.
  EXPECT_NE(deliver("engine-notice", R"({"message":"heard"})").find("heard"), std::string::npos);
  bridge_.page_reset();
  EXPECT_EQ(deliver("engine-notice", R"({"message":"while reloading"})"), "");
  ASSERT_TRUE(call("plugin:event|listen", {{"event", "engine-notice"}, {"handler", 8}}).resolved);
  // An empty batch still yields a script when something is owed, so a delivery pass needs no new
  // event.
  const std::string owed = bridge_.delivery_script({});
  EXPECT_NE(owed.find("[8,"), std::string::npos);
  EXPECT_NE(owed.find("while reloading"), std::string::npos);
  EXPECT_EQ(owed.find("heard"), std::string::npos);
}

// Each case breaks one rule: handler missing, handler negative, event name empty, a target kind
// other than Any, no eventId, a value that is not a boolean, another window's label, and a URL
// that is not a string.
TEST_F(BridgeTest, ShellArgumentsAreChecked) {
  const struct {
    std::string_view cmd;
    Json args;
  } refused[] = {
      {"plugin:event|listen", {{"event", "pad-input"}}},
      {"plugin:event|listen", {{"event", "pad-input"}, {"handler", -1}}},
      {"plugin:event|listen", {{"event", ""}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", "pad-input"}, {"handler", 1}, {"target", {{"kind", "Window"}}}}},
      {"plugin:event|unlisten", {{"event", "pad-input"}}},
      {"plugin:window|set_always_on_top", {{"label", "main"}, {"value", "yes"}}},
      {"plugin:window|set_always_on_top", {{"label", "other"}, {"value", true}}},
      {"plugin:opener|open_url", {{"url", 5}}},
  };
  for (const auto& c : refused) {
    const Answer answer = call(c.cmd, c.args);
    EXPECT_TRUE(answer.answered && !answer.resolved) << c.cmd << " " << c.args;
  }
  // A refusal must also leave nothing behind: the window was not touched, and none of the refused
  // listen calls registered a listener for pad-input.
  EXPECT_TRUE(window_.pinned.empty());
  EXPECT_TRUE(window_.opened.empty());
  EXPECT_EQ(deliver("pad-input"), "");
}

TEST_F(BridgeTest, WindowCommandsReachTheWindowAndCarryItsRefusal) {
  EXPECT_TRUE(call("plugin:window|set_always_on_top", {{"label", "main"}, {"value", true}}).resolved);
  EXPECT_EQ(window_.pinned, std::vector<bool>{true});

  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://quellberg.example/"}}).resolved);
  // The window makes this decision, and the bridge has to pass its message on word for word.
  window_.open_result = make_error("refused to open http://x/: only https addresses open");
  const Answer refused = call("plugin:opener|open_url", {{"url", "http://x/"}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.text, "refused to open http://x/: only https addresses open");

  const Answer restart = call("plugin:process|restart");
  EXPECT_TRUE(restart.resolved);
  EXPECT_EQ(window_.restarts, 1);
}

// Keeps the calls' callbacks for the test to answer.
struct HeldUpdater : ShellUpdater {
  std::function<void(Result<Json>)> checked;
  std::function<void(const Json&)> progress;
  std::function<void(Status)> installed;
  void check(std::function<void(Result<Json>)> done) override { checked = std::move(done); }
  void download_and_install(std::uint64_t, std::function<void(const Json&)> on_event,
                            std::function<void(Status)> done) override {
    progress = std::move(on_event);
    installed = std::move(done);
  }
};

TEST_F(BridgeTest, ChannelMessagesReachTheCallingPageOnlyWhileItsCallRuns) {
  auto updater = std::make_shared<HeldUpdater>();
  bridge_.set_updater(updater);
  const auto channel_message = [&](std::string payload) {
    // The third member addresses a channel instead of listeners, so the name stays empty. The page
    // gets the bare payload next to the channel number, without the event, id and payload wrapper.
    const PageEvent message{"", std::move(payload), 5};
    return bridge_.delivery_script({&message, 1});
  };
  // The answer is taken by reference because it comes after this lambda has returned, when the
  // test calls the stored installed callback. The onEvent value 5 opens the channel that
  // channel_message writes to.
  const auto download = [&](Answer& answer) {
    bridge_.receive(to_compact_json(Json{{"token", token_},
                                         {"cmd", "plugin:updater|download_and_install"},
                                         {"args", {{"rid", 1}, {"onEvent", 5}}}}),
                    Reply([&answer](bool resolved, std::string text) { answer = {true, resolved, std::move(text)}; }));
  };
  Answer old_page, answer;
  download(old_page);
  ASSERT_TRUE(updater->progress);
  EXPECT_EQ(channel_message(R"({"event":"Finished"})"),
            R"(window.__TROVIX__&&window.__TROVIX__.deliver([[5,{"event":"Finished"}]]);)");
  bridge_.page_reset();
  // The same message that was delivered a moment ago now yields nothing: replacing the page closed
  // the channel although the download is still running.
  EXPECT_EQ(channel_message(R"({"event":"Finished"})"), "");
  updater->installed(make_error("update refused"));
  EXPECT_FALSE(old_page.answered) << "the call's document is gone: its answer too";

  // This replaces the callbacks stored by the first download, so the installed call below finishes
  // the second one, whose page is still there.
  download(answer);
  updater->installed(make_error("update refused: the signature does not match the file"));
  EXPECT_TRUE(answer.answered && !answer.resolved);
  EXPECT_EQ(answer.text, "update refused: the signature does not match the file");
}

// Web messages carry an id; the answer, success or refusal, comes back as one message with it.
TEST(BridgeWebMessages, EachCallIsAnsweredWithItsIdAndTheScriptServesOnlyThePagesTopFrame) {
  // Declared before the bridge, which refers to it, so that it is destroyed after it.
  FakeWindow window;
  Bridge bridge({"1.6.0", "main", {}, PageTransport::WebMessages, "https://trovix.localhost"}, window);
  const std::string& script = bridge.page_script();
  EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("location.origin !== 'https://trovix.localhost'"), std::string::npos);
  EXPECT_EQ(script.find("messageHandlers"), std::string::npos);
  const auto start = script.find("const token = '") + 15;
  const std::string token = script.substr(start, script.find('\'', start) - start);

  std::vector<std::string> posted;
  const auto post = [&posted](std::string message) { posted.push_back(std::move(message)); };
  bridge.receive_message(R"({"token":")" + token + R"(","id":7,"cmd":"plugin:app|version","args":{}})", post);
  // The token is missing but the id can be read, so the refusal still goes back under id 8 and the
  // page's waiting call can end.
  bridge.receive_message(R"({"id":8,"cmd":"plugin:app|version"})", post);
  bridge.receive_message(R"({"token":")" + token + R"(","id":9,"cmd":"plugin:fs|read"})", post);
  // Nothing to answer to: no id, a negative id, not an object.
  bridge.receive_message(R"({"token":")" + token + R"(","cmd":"plugin:app|version"})", post);
  bridge.receive_message(R"({"token":")" + token + R"(","id":-1,"cmd":"plugin:app|version"})", post);
  bridge.receive_message("[1]", post);
  // Six messages give three answers: the last three have no usable id, and an answer to them could
  // not be matched to a call.
  EXPECT_EQ(posted, (std::vector<std::string>{
                        R"({"id":7,"ok":true,"value":"1.6.0"})",
                        R"({"id":8,"ok":false,"error":"refused: the call did not come from the page"})",
                        R"({"id":9,"ok":false,"error":"command plugin:fs|read not allowed"})",
                    }));

  bridge.receive_message(
      R"({"token":")" + token + R"(","id":10,"cmd":"plugin:event|listen","args":{"event":"pad-input","handler":3}})",
      post);
  ASSERT_EQ(posted.back(), R"({"id":10,"ok":true,"value":1})");
  const PageEvent event{"pad-input", R"({"x":1})"};
  // The entries have the same form as in the script transport, but travel as a JSON object under
  // deliver instead of as a function call.
  EXPECT_EQ(bridge.delivery_message({&event, 1}),
            R"({"deliver":[[3,{"event":"pad-input","id":1,"payload":{"x":1}}]]})");
  const PageEvent unheard{"nobody", "{}"};
  EXPECT_EQ(bridge.delivery_message({&unheard, 1}), "");
}

// A reloaded page counts its calls from 1 again: an answer that comes after the reload (an update
// check, a port listing answered later) must not resolve the new document's call of that number.
TEST(BridgeWebMessages, AnswersOutlivingTheirDocumentAreDroppedAndCarryTheCallingDocumentsTag) {
  FakeWindow window;
  Bridge bridge({"1.6.0", "main", {}, PageTransport::WebMessages, "https://trovix.localhost"}, window);
  // The page's side, which drops answers not tagged with its own document, runs in page_script_test.mjs.
  const std::string& script = bridge.page_script();
  const auto start = script.find("const token = '") + 15;
  const std::string token = script.substr(start, script.find('\'', start) - start);
  // Lives outside the handler so that a call can stay open across page_reset and be answered at a
  // moment the test picks.
  Reply held;
  bridge.set_handler([&held](Invocation& call) {
    if (call.command != "later") return false;
    held = std::move(call.reply);
    return true;
  });
  std::vector<std::string> posted;
  const auto post = [&posted](std::string message) { posted.push_back(std::move(message)); };
  // Sends the same id 1 every time, as a reloaded page would; only the doc tag tells the calls
  // apart.
  const auto later_call = [&](const std::string& doc) {
    bridge.receive_message(R"({"token":")" + token + R"(","id":1,"doc":")" + doc + R"(","cmd":"later"})", post);
  };

  later_call("a");
  held.resolve("for a");
  later_call("a");
  bridge.page_reset();  // the document is replaced while its call waits
  held.resolve("late");
  later_call("b");
  held.reject("for b");
  // Three calls leave two answers: "late" belonged to the replaced document and is gone, and the
  // others carry the tag of the document that called.
  EXPECT_EQ(posted, (std::vector<std::string>{R"({"id":1,"doc":"a","ok":true,"value":"for a"})",
                                              R"({"id":1,"doc":"b","ok":false,"error":"for b"})"}));
  // One page_reset has moved the count from 0 to 1.
  EXPECT_EQ(*bridge.document_generation(), 1U);
}

TEST(EventQueue, ABatchDeliversTheEventsBeforeEachTaskFirst) {
  std::vector<std::string> seen;
  std::vector<EventQueue::Item> batch;
  batch.emplace_back(PageEvent{"a", "1"});
  batch.emplace_back(PageEvent{"b", "2"});
  batch.emplace_back(std::function<void()>([&seen] { seen.push_back("task"); }));
  batch.emplace_back(std::function<void()>([&seen] { seen.push_back("task"); }));
  batch.emplace_back(PageEvent{"c", "3"});
  // Each run of events is handed over as one batch before the task that follows it. Here a and b
  // arrive together, the two tasks run with no empty delivery between them, and c comes last.
  deliver_in_order(std::move(batch), [&seen](std::span<const PageEvent> events) {
    std::string names;
    for (const auto& e : events) names += e.name;
    seen.push_back(names);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "task", "task", "c"}));

  // A batch of tasks only still ends with a delivery: the bridge hands over what it owes new
  // listeners there.
  seen.clear();
  std::vector<EventQueue::Item> tasks;
  tasks.emplace_back(std::function<void()>([&seen] { seen.push_back("task"); }));
  deliver_in_order(std::move(tasks), [&seen](std::span<const PageEvent> events) { seen.push_back(std::to_string(events.size())); });
  EXPECT_EQ(seen, (std::vector<std::string>{"task", "0"}));
}

TEST(EventQueue, WakesOncePerBatchKeepsEachSendersOrderAndDropsAfterClose) {
  std::atomic<int> wakes = 0;
  EventQueue queue([&] { ++wakes; });
  constexpr int SENDERS = 4, EACH = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < SENDERS; ++s)
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < EACH; ++i) queue.push("e" + std::to_string(s), std::to_string(i));
    });
  std::vector<PageEvent> taken;
  int batches = 0;
  // Takes while the senders are still pushing, so batch sizes vary from run to run. Empty takes
  // are normal here and are left out of the count, as no wake belongs to them.
  while (taken.size() < SENDERS * EACH) {
    auto batch = queue.take();
    batches += batch.empty() ? 0 : 1;
    for (auto& item : batch) taken.push_back(std::get<PageEvent>(std::move(item)));
  }
  // Joined before the counts are compared, so that a push still busy with its wake call has
  // finished.
  for (auto& t : senders) t.join();
  EXPECT_EQ(wakes, batches);
  std::vector<int> next(SENDERS, 0);
  for (const auto& event : taken) {
    // The name is "e" and one digit, which works for up to ten senders. Order is checked per
    // sender, since events of different senders may mix freely.
    const int sender = event.name[1] - '0';
    EXPECT_EQ(event.payload, std::to_string(next[sender]++));
  }

  queue.close();
  const int before = wakes;
  queue.push("late", "{}");
  EXPECT_TRUE(queue.take().empty());
  EXPECT_EQ(wakes, before);
}

// A command may keep its reply and answer after the call returned, from another thread (a
// listing that waits for a MIDI service): the answer waits for the main thread, which the
// call never held; once the bridge is gone a late answer is dropped.
TEST(BridgeLateAnswers, AnAnswerFromAnotherThreadReachesThePageOnTheMainThread) {
  // Holds posted tasks until run_posted is called, so the test decides when the main thread gets
  // its turn. Posts come from other threads, hence the mutex.
  struct QueuedWindow : FakeWindow {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    void post(std::function<void()> task) override {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    void run_posted() {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        // Swapped out under the lock and run after it is released, so a task may post again
        // without locking the same mutex twice.
        now.swap(tasks);
      }
      for (auto& task : now) task();
    }
  };
  QueuedWindow window;
  // Held by pointer so that the test can destroy the bridge while a reply is still kept.
  auto bridge = std::make_unique<Bridge>(BridgeSettings{"1.6.0", "main", {}, PageTransport::WebKitReply, ""}, window);
  const std::string& script = bridge->page_script();
  const auto start = script.find("const token = '") + 15;
  const std::string token = script.substr(start, script.find('\'', start) - start);
  std::vector<Reply> kept;
  bridge->set_handler([&kept](Invocation& call) {
    kept.push_back(std::move(call.reply));
    return true;
  });

  struct Heard {
    bool answered = false;
    std::string text;
    std::thread::id on;
  };
  // Sized once and not resized: the replies write to their slot later by reference and index.
  std::vector<Heard> heard(2);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    bridge->receive(R"({"token":")" + token + R"(","cmd":"list_midi_ports"})",
                    Reply([&heard, i](bool, std::string text) { heard[i] = {true, std::move(text), std::this_thread::get_id()}; }));
  }
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_FALSE(heard[0].answered);

  // The join makes sure the answer has been posted before the next line looks, so a false there
  // means it is waiting and not merely slow.
  std::thread([&] { kept[0].resolve(Json::array({"reader:in"})); }).join();
  EXPECT_FALSE(heard[0].answered) << "answered off the main thread";
  window.run_posted();
  EXPECT_TRUE(heard[0].answered);
  EXPECT_EQ(heard[0].text, R"(["reader:in"])");
  EXPECT_EQ(heard[0].on, std::this_thread::get_id());

  // The second reply outlives its bridge. Resolving it must neither reach the page nor touch the
  // destroyed bridge, even after posted tasks have run.
  bridge.reset();
  std::thread([&] { kept[1].resolve(Json::array()); }).join();
  window.run_posted();
  EXPECT_FALSE(heard[1].answered);
}

}  // namespace
}  // namespace trovix
