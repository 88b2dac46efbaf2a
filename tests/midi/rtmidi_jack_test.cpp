// The system MIDI backend against a real JACK server and a JACK MIDI reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>

#include "midi/midi_port.h"
#include "midi/port_lister.h"
#include "support/jack_server.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace trovix {
namespace {

using ::testing::Contains;
using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

const std::string LOOPBACK = "reader:loopMIDI Port";

class JackMidi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ready()) << "jackd did not start"; }
  void TearDown() override {
    if (HasFailure()) std::cerr << "--- what jackd printed ---\n" << server.said() << "--- end ---\n";
  }

  JackServer server;
  std::unique_ptr<MidiBackend> backend = make_system_midi_backend();
};

TEST_F(JackMidi, AutomaticChoiceOpensTheLoopbackPortAndItsBytesArrive) {
  JackMidiReader other("synth", "MIDI In");
  JackMidiReader reader("reader", "loopMIDI Port");
  EXPECT_THAT(midi_output_names(*backend), Contains(LOOPBACK));

  auto opened = open_midi_output(*backend, std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->port_name, LOOPBACK);

  EXPECT_TRUE(opened->send({0xB3, 0x07, 0x64}));
  auto arrival = reader.next();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->bytes, (Bytes{0xB3, 0x07, 0x64}));

  // Closing silences every channel first.
  opened->close();
  for (unsigned char channel = 0; channel < 16; ++channel) {
    auto off = reader.next();
    ASSERT_TRUE(off.has_value()) << "channel " << int(channel);
    EXPECT_EQ(off->bytes, (Bytes{static_cast<unsigned char>(0xB0 | channel), 123, 0}));
  }
  EXPECT_FALSE(opened->send({0x90, 60, 100}));
}

TEST_F(JackMidi, AVanishedPortIsAnError) {
  JackMidiReader other("synth", "MIDI In");
  std::vector<MidiPort> ports;
  {
    JackMidiReader reader("reader", "loopMIDI Port");
    ports = midi_output_ports(*backend);
  }
  auto listed = std::find_if(ports.begin(), ports.end(),
                             [](const MidiPort& p) { return p.name == LOOPBACK; });
  ASSERT_NE(listed, ports.end());

  auto opened = backend->open_output(*listed, "trovix");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "invalid port");
  auto saved = open_midi_output(*backend, LOOPBACK);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), not_available_message(LOOPBACK));
}

TEST_F(JackMidi, SendsStopWhenTheServerIsGone) {
  JackMidiReader reader("reader", "loopMIDI Port");
  auto opened = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(opened.ok()) << opened.error();
  server.stop();
  // Far more messages than the client's ring buffer holds: without a check, a send would spin.
  bool refused = false;
  for (int i = 0; i < 200000 && !refused; ++i) refused = !opened->send({0xB0, 1, 2});
  EXPECT_TRUE(refused);
  opened->close();
}

// The first message that is `bytes`, skipping others; false after the time-out.
bool arrives(JackMidiReader& reader, const Bytes& bytes) {
  while (auto arrival = reader.next(20s)) {
    if (arrival->bytes == bytes) return true;
  }
  return false;
}

TEST_F(JackMidi, APortThatGoesAwayIsLostAndOpensAgainWhenItIsBack) {
  auto reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  auto opened = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->lost(), std::nullopt);

  reader.reset();  // the program that owns the port quits
  ASSERT_TRUE(wait_until([&] { return opened->lost().has_value(); }));
  EXPECT_EQ(*opened->lost(), "the port was closed");
  EXPECT_FALSE(opened->send({0x90, 60, 100}));
  opened->close();

  reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
  auto again = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->lost(), std::nullopt);
  EXPECT_TRUE(again->send({0x90, 60, 100}));
  EXPECT_TRUE(arrives(*reader, {0x90, 60, 100}));
}

TEST_F(JackMidi, AKilledServerIsLostAndItsOutputClosesWithoutTouchingIt) {
  JackMidiReader reader("reader", "loopMIDI Port");
  auto opened = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(opened.ok()) << opened.error();
  server.crash();
  reader.abandon();
  ASSERT_TRUE(wait_until([&] { return opened->lost().has_value(); }));
  EXPECT_EQ(*opened->lost(), "the JACK server stopped");
  // Looking for a server opens a client, and libjack then frees every client of the dead one.
  EXPECT_TRUE(midi_output_names(*backend).empty());
  opened->close();
  EXPECT_FALSE(opened->send({0x90, 60, 100}));

  JackServer restarted;
  ASSERT_TRUE(restarted.ready());
  JackMidiReader back("reader", "loopMIDI Port");
  auto again = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->send({0x90, 61, 100}));
  EXPECT_TRUE(arrives(back, {0x90, 61, 100}));
}

TEST_F(JackMidi, AStoppedServerIsLostWithoutBlockingAndItsOutputClosesOnceItRuns) {
  JackMidiReader reader("reader", "loopMIDI Port");
  auto opened = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened->send({0x90, 62, 100}));
  ASSERT_TRUE(arrives(reader, {0x90, 62, 100}));
  server.pause();
  // Far more than RtMidi's queue holds: a send into a full queue would spin until it empties.
  for (int i = 0; i < 5000; ++i) (void)opened->send({0xB0, 1, static_cast<std::uint8_t>(i % 128)});
  ASSERT_TRUE(wait_until([&] { return opened->lost().has_value(); }));
  EXPECT_EQ(*opened->lost(), "the JACK server does not answer");
  EXPECT_TRUE(backend->output_ports().empty());
  // A backend of its own opens a client, which waits for the stopped server: it says so.
  BoundedPortLister lister(make_system_midi_backend, 1s);
  const auto listed = lister.names();
  EXPECT_TRUE(listed.names.empty());
  EXPECT_EQ(listed.problem, JACK_NOT_ANSWERING);
  opened->close();

  server.resume();
  ASSERT_TRUE(wait_until([&] { return !backend->output_ports().empty(); }));
  // What the stopped server still held for the old connection is silenced by it on its way out.
  EXPECT_TRUE(arrives(reader, {0xBF, 123, 0}));
  auto again = open_midi_output(*backend, LOOPBACK);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->send({0x90, 63, 100}));
  EXPECT_TRUE(arrives(reader, {0x90, 63, 100}));
  EXPECT_THAT(lister.names().names, Contains(LOOPBACK));
}

TEST(NoMidiService, ListsNothingAndThrowsNothing) {
  if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has ALSA MIDI";
  use_private_jack_server_name("absent");
  LogCapture log;
  ::testing::internal::CaptureStderr();
  auto backend = make_system_midi_backend();
  EXPECT_TRUE(midi_output_names(*backend).empty());
  auto opened = open_midi_output(*backend, std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), no_port_texts().no_ports);
  EXPECT_FALSE(backend->open_output({0, "reader:loopMIDI Port"}, "trovix").ok());
  // ALSA's own complaint about the missing sequencer goes to the log, once for all these tries.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                          [](const std::string& line) { return line.find("/dev/snd/seq") != std::string::npos; }),
            1)
      << ::testing::PrintToString(log.lines);
}

// JACK's registry of servers in the machine's /dev/shm fills with what killed servers of other
// runs leave; this process's server keeps its own where none of that is seen.
TEST(JackServerIsolation, TheServerRunsOnAPrivateDevShm) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string table((std::istreambuf_iterator<char>(mounts)), {});
  if (table.find(" trovix-shm ") != std::string::npos) GTEST_SKIP() << "an earlier test of this process moved already";
  const int outside = ::open("/dev/shm", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(outside, 0);
  const std::string marker = "trovix-outside-" + std::to_string(::getpid());
  ::close(::openat(outside, marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  {
    JackServer server;
    EXPECT_EQ(use_private_shm(), "");
    ASSERT_TRUE(server.ready()) << "jackd did not start";
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + marker));
    // Nothing of this server in the machine's /dev/shm.
    const std::string name = ::getenv("JACK_DEFAULT_SERVER");
    DIR* dir = ::fdopendir(::dup(outside));
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir)) EXPECT_EQ(std::string(entry->d_name).find(name), std::string::npos);
    ::closedir(dir);
  }
  ::unlinkat(outside, marker.c_str(), 0);
  ::close(outside);
}

}  // namespace
}  // namespace trovix
