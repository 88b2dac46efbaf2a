// The engine thread over a private JACK server while notes play: the program that owns the
// port, or the server itself, goes away and comes back; and an engine with no port to send to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/midi_connection.h"
#include "support/child_process.h"
#include "support/jack_server.h"
#include "support/recording_sink.h"
#include "support/wait_until.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

const std::string LOOPBACK = "reader:loopMIDI Port";
const Bytes CROSS_ON = {0x90, 54, 127};  // cross in the MIDI Notes preset

class OutputLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->ready()) << "jackd did not start";
    reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
    start();
  }

  void start() {
    auto [tx, rx] = make_channel<EngineMessage>();
    engine_tx = std::move(tx);
    auto [pad_tx, pad_rx] = make_channel<PadCommand>();
    pad_commands = std::move(pad_rx);
    EngineParts parts{make_system_midi_backend(), events, std::move(pad_tx), mapping, midi_status,
                      make_shared_record<PadStatus>(), nullptr, nullptr};
    engine = std::async(std::launch::async, [rx = std::move(rx), parts = std::move(parts)]() mutable {
      run_engine(std::move(rx), std::move(parts), std::nullopt);
    });
    engine_tx.send(engine_message::Connected{ControllerProfile::Sony, 1, "Pad", "key"});
  }

  void TearDown() override {
    if (server) server->resume();
    if (!engine.valid()) return;
    engine_tx.send(engine_message::Stop{});
    EXPECT_EQ(engine.wait_for(20s), std::future_status::ready) << "the engine did not end";
  }

  void play() {
    engine_tx.send(engine_message::Input{1, "cross", 1.0f, true});
    engine_tx.send(engine_message::Input{1, "cross", 0.0f, false});
  }
  // Plays until `done`, with the engine's status in hand.
  bool playing_until(const std::function<bool(const MidiStatus&)>& done) {
    return wait_until([&] {
      play();
      return done(midi_status->snapshot().value_or(MidiStatus{}));
    }, 30s);
  }
  // Plays until the cross's note arrives, skipping whatever arrives before it.
  bool notes_arrive() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      play();
      while (auto arrival = reader->next(100ms)) {
        if (arrival->bytes == CROSS_ON) return true;
      }
    }
    return false;
  }
  bool lost_because(const std::string& why) {
    const std::string message = lost_output_message(LOOPBACK, why);
    return playing_until([&](const MidiStatus& s) { return s == MidiStatus{false, std::nullopt, message}; }) &&
           testing::Value(events->lines(),
                          testing::Contains("engine-notice {\"level\":\"warn\",\"message\":\"" +
                                            std::string(LOST_PREFIX) + "MIDI port \\\"" + LOOPBACK +
                                            "\\\" was lost: " + why + ".\"}"));
  }
  // Whether another program sees the port, as the list in Settings shows it.
  static bool listed(const std::string& port) {
    auto backend = make_system_midi_backend();
    return wait_until([&] {
      const auto names = midi_output_names(*backend);
      return std::find(names.begin(), names.end(), port) != names.end();
    });
  }
  // Whether the page was told of the control's input.
  bool heard(const std::string& control) {
    const auto all = events->events();
    return std::any_of(all.begin(), all.end(), [&](const RecordingEventSink::Event& e) {
      return e.name == "pad-input" && to_compact_json(e.payload).find("\"" + control + "\"") != std::string::npos;
    });
  }
  // The first message that is `bytes`, skipping others.
  bool arrives(const Bytes& bytes) {
    while (auto arrival = reader->next(20s)) {
      if (arrival->bytes == bytes) return true;
    }
    return false;
  }
  bool connected() {
    return playing_until([](const MidiStatus& s) { return s == MidiStatus{true, LOOPBACK, std::nullopt}; });
  }

  std::optional<JackServer> server{std::in_place};
  std::unique_ptr<JackMidiReader> reader;
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  Shared<Mapping> mapping = make_shared_record(midi_notes_mapping());
  Shared<MidiStatus> midi_status = make_shared_record<MidiStatus>();
  EngineSender engine_tx;
  PadReceiver pad_commands;
  std::future<void> engine;
};

// Started before any port it could choose exists.
class NoPortYet : public OutputLoss {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->ready()) << "jackd did not start";
    start();
  }
  // Whether a client of that name is on the server, as another client sees it.
  bool client_on_server(const char* name) {
    char* uuid = jack_get_uuid_for_client_name(observer.get(), name);
    if (!uuid) return false;
    jack_free(uuid);
    return true;
  }
  std::unique_ptr<jack_client_t, int (*)(jack_client_t*)> observer{
      jack_client_open("observer", JackNoStartServer, nullptr), &jack_client_close};
};

TEST_F(NoPortYet, HoldsNoJackClientUntilAPortIsChosen) {
  ASSERT_TRUE(observer);
  // The listing at start opened the watch; with nothing to send to it is closed again.
  ASSERT_TRUE(wait_until([&] { return midi_status->snapshot()->error.has_value(); }, 30s));
  EXPECT_TRUE(wait_until([&] { return !client_on_server("trovix-watch"); }, 30s));

  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  engine_tx.send(engine_message::SetMidiPort{std::nullopt});
  EXPECT_TRUE(connected());
  EXPECT_TRUE(client_on_server("trovix-watch"));
  EXPECT_TRUE(notes_arrive());
}

TEST_F(OutputLoss, TheProgramOwningThePortRestarts) {
  ASSERT_TRUE(notes_arrive());
  reader.reset();
  EXPECT_TRUE(lost_because("the port was closed"));
  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  EXPECT_TRUE(connected());
  EXPECT_TRUE(notes_arrive());
}

// The note held when the reader's port closed, let go while it was away: its off arrives once
// the port is back, before anything else.
TEST_F(OutputLoss, ANoteLetGoWhileThePortWasAwayEndsOnceItIsBack) {
  ASSERT_TRUE(notes_arrive());
  while (reader->next(100ms)) {
  }
  engine_tx.send(engine_message::Input{1, "cross", 1.0f, true});
  auto arrival = reader->next();
  ASSERT_TRUE(arrival);
  ASSERT_EQ(arrival->bytes, CROSS_ON);
  reader.reset();
  engine_tx.send(engine_message::Input{1, "cross", 0.0f, false});
  const auto status = [&] { return midi_status->snapshot().value_or(MidiStatus{}); };
  ASSERT_TRUE(wait_until([&] { return !status().connected; }, 30s));
  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  ASSERT_TRUE(wait_until([&] { return status() == MidiStatus{true, LOOPBACK, std::nullopt}; }, 30s));
  arrival = reader->next();
  ASSERT_TRUE(arrival) << "nothing arrived";
  EXPECT_EQ(arrival->bytes, (Bytes{0x80, 54, 0}));
}

TEST_F(OutputLoss, AKilledServerIsLostUntilItIsBackAndNeverCrashesTheEngine) {
  ASSERT_TRUE(notes_arrive());
  server->crash();
  reader->abandon();
  EXPECT_TRUE(lost_because("the JACK server stopped"));
  server.emplace();
  ASSERT_TRUE(server->ready());
  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  EXPECT_TRUE(connected());
  EXPECT_TRUE(notes_arrive());

  // Choosing a port, then closing, after the server died again: both close the dead output.
  server->crash();
  reader->abandon();
  EXPECT_TRUE(lost_because("the JACK server stopped"));
  engine_tx.send(engine_message::SetMidiPort{LOOPBACK});
  EXPECT_TRUE(playing_until([](const MidiStatus& s) { return s.error && s.error->find("was lost") == std::string::npos; }));
}

// The watch of a stopped server cannot close its client: let go of while the server is stopped
// (a port chosen then lists nothing), it must outlive the callbacks the server calls once it
// runs again, and what it kept sounding is ended then.
TEST_F(OutputLoss, APortChosenWhileTheServerIsStoppedLeavesNothingTheServerCallsLater) {
  ASSERT_TRUE(notes_arrive());
  server->pause();
  EXPECT_TRUE(lost_because("the JACK server does not answer"));
  engine_tx.send(engine_message::SetMidiPort{LOOPBACK});
  EXPECT_TRUE(playing_until([](const MidiStatus& s) { return s.error == std::string(JACK_NOT_ANSWERING); }));
  server->resume();
  EXPECT_TRUE(arrives({0xB0, 123, 0})) << "what the stopped server held was never ended";
  EXPECT_TRUE(connected());
  EXPECT_TRUE(notes_arrive());
}

// The pad is heard while a stopped server is asked for a port: its input reaches the page
// before the server runs again, and the status says why nothing is sent.
TEST_F(NoPortYet, APortChosenWhileTheServerIsStoppedNeverHoldsUpThePad) {
  ASSERT_TRUE(wait_until([&] { return midi_status->snapshot()->error.has_value(); }, 30s));
  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  ASSERT_TRUE(wait_until([&] { return !client_on_server("trovix-watch"); }, 30s));
  server->pause();
  engine_tx.send(engine_message::SetMidiPort{LOOPBACK});
  engine_tx.send(engine_message::Input{1, "triangle", 1.0f, true});
  EXPECT_TRUE(wait_until([&] { return heard("triangle"); }, 30s))
      << "the pad's input waited for the stopped server";
  EXPECT_TRUE(wait_until([&] { return midi_status->snapshot()->error == std::string(JACK_NOT_ANSWERING); }, 30s));
  server->resume();
  EXPECT_TRUE(connected());
  EXPECT_TRUE(notes_arrive());
}

// Another program's reader is chosen and hears the notes; then it ends (Ctrl-C) while
// nothing is played: the status tells without waiting for a send.
TEST_F(OutputLoss, AReaderThatEndsIsReportedWithoutASend) {
  const std::string dump_port = "dump:input";
  ChildProcess dump({"jack_midi_dump", "dump"}, ChildOptions().out(Redirect::null()).err(Redirect::null()));
  ASSERT_TRUE(dump.started()) << dump.error();
  ASSERT_TRUE(listed(dump_port));
  engine_tx.send(engine_message::SetMidiPort{dump_port});
  ASSERT_TRUE(playing_until([&](const MidiStatus& s) { return s.connected && s.port == dump_port; }));
  dump.signal(SIGINT);
  ASSERT_TRUE(dump.wait_for(20s).has_value());
  const std::string message = lost_output_message(dump_port, "the port was closed");
  EXPECT_TRUE(wait_until([&] { return midi_status->snapshot()->error == message; }, 30s))
      << "status: " << midi_status_json(midi_status->snapshot().value_or(MidiStatus{}));
}

TEST_F(OutputLoss, AStoppedServerIsLostWithoutHoldingUpTheEngineAndComesBack) {
  ASSERT_TRUE(notes_arrive());
  server->pause();
  EXPECT_TRUE(lost_because("the JACK server does not answer"));
  server->resume();
  EXPECT_TRUE(connected());
  EXPECT_TRUE(notes_arrive());
}

}  // namespace
}  // namespace trovix
