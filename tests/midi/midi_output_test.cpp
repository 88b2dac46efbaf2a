#include "midi/midi_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovix {
namespace {

TEST(FirstSendFailure, KeepsAndLogsOnlyTheFirstReasonOfAConnection) {
  std::vector<std::string> lines;
  const LogSink before = set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  FirstSendFailure failure;
  EXPECT_FALSE(failure.reason());
  failure.note("loopMIDI Port", "the JACK server is gone");
  failure.note("loopMIDI Port", "port closed");
  set_log_sink(before);

  EXPECT_EQ(failure.reason(), "the JACK server is gone");
  EXPECT_EQ(lines, std::vector<std::string>{"MIDI output loopMIDI Port refused a message: the JACK server is gone"});
}

}  // namespace
}  // namespace trovix
