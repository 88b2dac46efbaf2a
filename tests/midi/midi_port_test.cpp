#include "midi/midi_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "midi/memory_backend.h"
#include "support/recording_sink.h"

namespace trovix {
namespace {

using ::testing::ElementsAre;

const std::string WAVETABLE = "Microsoft GS Wavetable Synth";

struct Choice {
  std::optional<std::string> saved;
  std::vector<std::string> ports;
  std::string expected;  // the opened port's name, or the error text
  bool opens;
};

TEST(OpenMidiOutput, ChoosesTheSavedPortOrTheFirstLoopbackPort) {
  const std::vector<Choice> choices = {
      {std::nullopt, {WAVETABLE, "LoopBe Internal MIDI", "loopMIDI Port"}, "LoopBe Internal MIDI", true},
      {std::nullopt, {"USB Keys", "My VIRTUAL cable"}, "My VIRTUAL cable", true},
      {std::nullopt, {"USB Keys", "Bome MIDI Translator 1"}, "Bome MIDI Translator 1", true},
      {std::nullopt, {"Trovix Out"}, "Trovix Out", true},
      {std::nullopt, {"LOOPBACK 2"}, "LOOPBACK 2", true},
      {std::nullopt, {"Loopbac\u212A"}, "Loopbac\u212A", true},  // the Kelvin sign lower-cases to k
      {std::nullopt, {WAVETABLE}, std::string(NO_LOOPBACK_MESSAGE), false},
      {std::nullopt, {}, std::string(NO_PORTS_MESSAGE), false},
      {WAVETABLE, {"loopMIDI Port", WAVETABLE}, WAVETABLE, true},
      {"loopMIDI Port", {"loopmidi port"}, "MIDI port \"loopMIDI Port\" is not available.", false},
      {"loopMIDI Port", {}, std::string(NO_PORTS_MESSAGE), false},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.expected);
    MemoryMidiBackend backend(c.ports);
    auto opened = open_midi_output(backend, c.saved);
    ASSERT_EQ(opened.ok(), c.opens);
    if (c.opens) {
      EXPECT_EQ(opened->port_name, c.expected);
      EXPECT_THAT(backend.opened(),
                  ElementsAre(MemoryMidiBackend::Opening{c.expected, "trovix"}));
    } else {
      EXPECT_EQ(opened.error(), c.expected);
      EXPECT_TRUE(backend.opened().empty());
    }
  }
}

TEST(ConnectMidiOutput, FailureSendsTheNoticeThenTheStatus) {
  MemoryMidiBackend backend;
  RecordingEventSink events;
  Guarded<MidiStatus> status;
  EXPECT_FALSE(connect_midi_output(backend, events, "loopMIDI Port", status).has_value());
  // The texts byte for byte, em dash included.
  const std::string no_ports =
      "No MIDI output ports found. Windows can't create one on its own \xE2\x80\x94 install a "
      "virtual MIDI driver such as loopMIDI (free), add a port, then choose it here.";
  EXPECT_THAT(events.lines(),
              ElementsAre("engine-notice {\"level\":\"warn\",\"message\":\"MIDI output "
                          "unavailable, input-only: " + no_ports + "\"}",
                          "midi-status {\"connected\":false,\"port\":null,\"error\":\"" +
                              no_ports + "\"}"));
  EXPECT_EQ(*status.snapshot(), (MidiStatus{false, std::nullopt, no_ports}));
}

TEST(ConnectMidiOutput, StatusFollowsTheLastAttempt) {
  MemoryMidiBackend backend({WAVETABLE, "loopMIDI Port"});
  RecordingEventSink events;
  Guarded<MidiStatus> status;

  auto connection = connect_midi_output(backend, events, std::nullopt, status);
  ASSERT_TRUE(connection.has_value());
  EXPECT_TRUE(connection->send({0x90, 60, 100}));
  EXPECT_EQ(*status.snapshot(), (MidiStatus{true, "loopMIDI Port", std::nullopt}));

  connection->close();
  backend.refuse_open("loopMIDI Port", std::string(PORT_ALLOCATED_ERROR));
  EXPECT_FALSE(connect_midi_output(backend, events, "loopMIDI Port", status).has_value());
  EXPECT_EQ(*status.snapshot(),
            (MidiStatus{false, std::nullopt,
                        "could not create Windows MM MIDI output port (MMSYSERR_ALLOCATED)"}));
  EXPECT_THAT(
      events.lines(),
      ElementsAre(
          "midi-status {\"connected\":true,\"port\":\"loopMIDI Port\",\"error\":null}",
          "engine-notice {\"level\":\"warn\",\"message\":\"MIDI output unavailable, input-only: "
          "could not create Windows MM MIDI output port (MMSYSERR_ALLOCATED)\"}",
          "midi-status {\"connected\":false,\"port\":null,\"error\":\"could not create Windows "
          "MM MIDI output port (MMSYSERR_ALLOCATED)\"}"));
  EXPECT_THAT(backend.sent(),
              ElementsAre(MemoryMidiBackend::Sent{"loopMIDI Port", {0x90, 60, 100}}));
  EXPECT_THAT(backend.closed(), ElementsAre("loopMIDI Port"));
}

TEST(MidiPortKind, ClassifiesByDriverWords) {
  const std::vector<std::pair<std::optional<std::string>, std::string_view>> kinds = {
      {std::nullopt, "none"},
      {"loopMIDI Port", "loopmidi"},
      {"LoopBe Internal MIDI", "loopmidi"},
      {"IAC Driver Bus 1", "loopmidi"},
      {"Trovix Virtual Out", "virtual"},
      {"Virtual Cable 1", "hardware"},
      {WAVETABLE, "hardware"},
  };
  for (const auto& [port, kind] : kinds) EXPECT_EQ(midi_port_kind(port), kind) << port.value_or("(none)");
}

}  // namespace
}  // namespace trovix
