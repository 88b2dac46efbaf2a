/*
 * Checks that the failure record of a connection keeps the first reason noted and logs it once.
 */
#include "midi/midi_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace trovix {
namespace {

TEST(FirstSendFailure, KeepsAndLogsOnlyTheFirstReasonOfAConnection) {
  // Set up before the notes, so that the line they log is captured.
  LogCapture log;
  FirstSendFailure failure;
  EXPECT_FALSE(failure.reason());
  failure.note("loopMIDI Port", "the JACK server is gone");
  failure.note("loopMIDI Port", "port closed");

  EXPECT_EQ(failure.reason(), "the JACK server is gone");
  EXPECT_EQ(log.lines, std::vector<std::string>{"MIDI output loopMIDI Port refused a message: the JACK server is gone"});
}

}  // namespace
}  // namespace trovix
