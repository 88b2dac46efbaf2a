/*
 * Checks what connecting a MIDI output reports, against a backend that lives in memory. One call
 * has three visible results that must agree: the returned connection, the shared status record and
 * the event lines. A success sends a status line; a failure sends a warning notice first and then
 * the status, with the same error text in both.
 */
#include "engine/midi_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/memory_midi_backend.h"
#include "support/recording_sink.h"

namespace trovix {
namespace {

using ::testing::ElementsAre;

// Listed first in the backend below yet not chosen: with no port asked for, the automatic choice
// passes over this one and takes loopMIDI Port.
const std::string WAVETABLE = "Microsoft GS Wavetable Synth";

TEST(ConnectMidiOutput, FailureSendsTheNoticeThenTheStatus) {
  // Built with no ports at all, so although a port is asked for by name, the error is the one
  // about having none.
  MemoryMidiBackend backend;
  RecordingEventSink events;
  Guarded<MidiStatus> status;
  EXPECT_FALSE(connect_midi_output(backend, events, "loopMIDI Port", status).has_value());
  // The texts byte for byte, em dash included, in the words of the system they are read on.
#ifdef _WIN32
  const std::string no_ports =
      "No MIDI output ports found. Windows can't create one on its own \xE2\x80\x94 install a "
      "virtual MIDI driver such as loopMIDI (free), add a port, then choose it here.";
#else
  const std::string no_ports =
      "No MIDI output ports found. Start JACK or your DAW, then choose its port in Settings.";
#endif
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

  // Closed before the second attempt, so that attempt starts with no output open and the closed
  // list ends up with this one entry.
  connection->close();
  backend.refuse_open("loopMIDI Port", std::string(PORT_ALLOCATED_ERROR));
  EXPECT_FALSE(connect_midi_output(backend, events, "loopMIDI Port", status).has_value());
  // The failed attempt replaces the whole record: no port name from the earlier success remains.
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

}  // namespace
}  // namespace trovix
