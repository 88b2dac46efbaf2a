/*
 * Checks which MIDI port gets opened, what the user is told when none can be, and how port names
 * are classified. The choice runs against an in-memory backend that lists given names and records
 * openings, so a test sees both the result and whether a port was touched. The advice texts are
 * checked per platform.
 */
#include "midi/midi_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/memory_midi_backend.h"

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
  // Without a saved name the first loopback-like port in list order wins, whatever its letter
  // case. A saved name need not be a loopback port but must match exactly, so "loopmidi port" does
  // not stand in for "loopMIDI Port". An empty list gives the no_ports text even when a name is
  // saved.
  const std::vector<Choice> choices = {
      {std::nullopt, {WAVETABLE, "LoopBe Internal MIDI", "loopMIDI Port"}, "LoopBe Internal MIDI", true},
      {std::nullopt, {"USB Keys", "My VIRTUAL cable"}, "My VIRTUAL cable", true},
      {std::nullopt, {"USB Keys", "Bome MIDI Translator 1"}, "Bome MIDI Translator 1", true},
      {std::nullopt, {"Trovix Out"}, "Trovix Out", true},
      {std::nullopt, {"LOOPBACK 2"}, "LOOPBACK 2", true},
      {std::nullopt, {"Loopbac\u212A"}, "Loopbac\u212A", true},  // the Kelvin sign lower-cases to k
      {std::nullopt, {WAVETABLE}, std::string(no_port_texts().no_loopback), false},
      {std::nullopt, {}, std::string(no_port_texts().no_ports), false},
      {WAVETABLE, {"loopMIDI Port", WAVETABLE}, WAVETABLE, true},
      {"loopMIDI Port", {"loopmidi port"}, "MIDI port \"loopMIDI Port\" is not available.", false},
      {"loopMIDI Port", {}, std::string(no_port_texts().no_ports), false},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.expected);
    MemoryMidiBackend backend(c.ports);
    auto opened = open_midi_output(backend, c.saved);
    // Must stop the test on a mismatch, since the branches below read either the opened port or
    // the error.
    ASSERT_EQ(opened.ok(), c.opens);
    if (c.opens) {
      EXPECT_EQ(opened->port_name, c.expected);
      EXPECT_THAT(backend.opened(),
                  ElementsAre(MemoryMidiBackend::Opening{c.expected, "trovix"}));
    } else {
      EXPECT_EQ(opened.error(), c.expected);
      // A refused choice must not open some other port instead.
      EXPECT_TRUE(backend.opened().empty());
    }
  }
}

// Windows asks for a loopback driver; Linux, where JACK and the DAWs have ports of their own,
// never sends the user after a Windows driver.
TEST(NoPortTexts, GiveTheAdviceOfThisSystem) {
  const NoPortTexts& texts = no_port_texts();
#ifdef _WIN32
  EXPECT_EQ(texts.no_loopback,
            "No loopback MIDI port found to use automatically. Choose a port, or install loopMIDI "
            "(free) and create one.");
  EXPECT_NE(texts.no_ports.find("install a virtual MIDI driver such as loopMIDI"), std::string_view::npos);
#else
  EXPECT_NE(texts.no_ports.find("Start JACK or your DAW, then choose its port"), std::string_view::npos);
  for (std::string_view text : {texts.no_ports, texts.no_loopback}) {
    for (std::string_view windows_word : {"Windows", "loopMIDI", "driver", "install"})
      EXPECT_EQ(text.find(windows_word), std::string_view::npos) << text;
  }
#endif
}

// The kinds are narrower than the automatic choice: "Virtual Cable 1" counts as hardware here,
// while "My VIRTUAL cable" is picked automatically above. A missing name has its own kind, "none".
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
