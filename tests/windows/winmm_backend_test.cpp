// The WinMM backend where the system has no MIDI device (as under wine): the texts the user sees.
#include <gtest/gtest.h>

#include "midi/midi_output.h"
#include "midi/midi_port.h"

namespace trovix {
namespace {

class WinmmWithoutDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend->output_ports().empty()) GTEST_SKIP() << "this system has MIDI output devices";
  }
  std::unique_ptr<MidiBackend> backend = make_system_midi_backend();
};

TEST_F(WinmmWithoutDevices, ChoosingAPortGivesTheNoPortsText) {
  for (const auto& saved : {std::optional<std::string>(), std::optional<std::string>("loopMIDI Port")}) {
    auto opened = open_midi_output(*backend, saved);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), no_port_texts().no_ports);
  }
}

TEST_F(WinmmWithoutDevices, OpeningAPortThatIsGoneIsAnInvalidPort) {
  for (const MidiPort& gone : {MidiPort{0, "loopMIDI Port"}, MidiPort{7, "Microsoft GS Wavetable Synth"},
                               MidiPort{static_cast<std::size_t>(-1), ""}}) {
    SCOPED_TRACE(gone.name);
    auto opened = backend->open_output(gone, "trovix");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), INVALID_PORT_ERROR);
  }
}

}  // namespace
}  // namespace trovix
