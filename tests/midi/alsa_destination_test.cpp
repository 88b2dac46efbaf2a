// An ALSA output's check that it still reaches its port: over a sequencer of the test's own,
// and over the machine's where it has one (a build machine's kernel may have none at all).

#include "midi/alsa_destination.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "midi/midi_output.h"

namespace trovix {
namespace {

TEST(AlsaPortAddress, IsReadFromTheEndOfTheListedName) {
  const std::vector<std::pair<std::string, std::optional<SeqAddress>>> cases{
      {"Midi Through:Midi Through Port-0 14:0", SeqAddress{14, 0}},
      {"FLUID Synth (4242):Synth input port (4242:0) 128:0", SeqAddress{128, 0}},
      {"a b:c 255:254", SeqAddress{255, 254}},
      {"loopMIDI Port", std::nullopt},
      {"reader:loopMIDI Port", std::nullopt},
      {"x 14:", std::nullopt},
      {"x :0", std::nullopt},
      {"x 256:0", std::nullopt},
      {"x 14:0 ", std::nullopt},
      {"x -1:0", std::nullopt},
      {"x 1:2:3", std::nullopt},
  };
  for (const auto& [name, address] : cases) EXPECT_EQ(alsa_port_address(name), address) << name;
}

// The sequencer as the test has it: the senders of port 128:0, or no such port.
struct FakeSequencer {
  std::optional<std::vector<SeqSender>> senders = std::vector<SeqSender>{};
  std::vector<SeqAddress> asked;

  SendersOf calls() {
    return [this](SeqAddress address) {
      asked.push_back(address);
      return address == SeqAddress{128, 0} ? senders : std::nullopt;
    };
  }
};

TEST(AlsaDestination, IsLostWithThePortOrWithOurSubscription) {
  const int pid = static_cast<int>(getpid());
  const SeqSender ours{"trovix", pid};
  struct Case {
    const char* what;
    std::optional<std::vector<SeqSender>> senders;
    std::optional<std::string> lost;
  };
  const std::vector<Case> cases{
      {"subscribed", std::vector<SeqSender>{{"other", 77}, ours}, std::nullopt},
      {"subscribed, the sequencer tells no process", std::vector<SeqSender>{{"trovix", -1}}, std::nullopt},
      {"the port's owner exited", std::nullopt, "the port was closed"},
      {"the port came back under the same numbers", std::vector<SeqSender>{}, "the connection to the port was removed"},
      {"another process's client of that name", std::vector<SeqSender>{{"trovix", pid + 1}},
       "the connection to the port was removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSequencer sequencer;
    sequencer.senders = std::vector<SeqSender>{ours};
    auto destination = AlsaDestination::follow("DAW:in 128:0", "trovix", sequencer.calls());
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->lost(), std::nullopt);
    sequencer.senders = c.senders;
    EXPECT_EQ(destination->lost(), c.lost);
    // A lost output stays lost: reconnecting opens a new one.
    sequencer.senders = std::vector<SeqSender>{ours};
    EXPECT_EQ(destination->lost(), c.lost);
    EXPECT_EQ(sequencer.asked.front(), (SeqAddress{128, 0}));
  }
  FakeSequencer sequencer;
  EXPECT_FALSE(AlsaDestination::follow("loopMIDI Port", "trovix", sequencer.calls()));
}

// The backend over the machine's sequencer, sending to a port of a client the test owns, which
// then exits and comes back under the same numbers.
TEST(AlsaDestinationOnTheSequencer, AnOutputIsLostWhenThePortsOwnerExits) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no ALSA sequencer";
  auto open_owner = [](snd_seq_t** owner) {
    if (snd_seq_open(owner, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return -1;
    snd_seq_set_client_name(*owner, "trovix-test-reader");
    return snd_seq_create_simple_port(*owner, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  };
  snd_seq_t* owner = nullptr;
  ASSERT_GE(open_owner(&owner), 0);
  const std::string listed = "trovix-test-reader:in " + std::to_string(snd_seq_client_id(owner)) + ":0";
  auto backend = make_system_midi_backend();
  std::optional<MidiPort> port;
  for (const auto& p : backend->output_ports())
    if (p.name == listed) port = p;
  if (!port) {
    snd_seq_close(owner);
    GTEST_SKIP() << "the backend does not list ALSA's ports (a JACK server runs)";
  }
  auto output = backend->open_output(*port, "trovix");
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ((*output)->lost(), std::nullopt);
  EXPECT_TRUE((*output)->send({0x90, 60, 100}));

  // The client gets the same number again: its new port has no subscription of ours.
  snd_seq_close(owner);
  EXPECT_EQ((*output)->lost(), "the port was closed");
  ASSERT_GE(open_owner(&owner), 0);
  EXPECT_EQ((*output)->lost(), "the port was closed");
  EXPECT_FALSE((*output)->send({0x80, 60, 0}));
  auto again = AlsaDestination::follow(listed, "trovix", system_senders());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->lost(), "the connection to the port was removed");
  (*output)->close();
  snd_seq_close(owner);
}

}  // namespace
}  // namespace trovix
