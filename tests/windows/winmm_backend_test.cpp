// The WinMM backend where the system has no MIDI device (as under wine): the texts the user sees;
// and over a driver of the test's own, a port that goes away while it is open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cwchar>

#include "engine/engine.h"
#include "midi/midi_output.h"
#include "midi/midi_port.h"
#include "midi/winmm_backend.h"
#include "support/recording_sink.h"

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

// A loopback driver as the tests' own: its ports can be removed, and it can refuse every message,
// as a driver does whose port was deleted or that restarted. The calls have no context, hence
// one driver for the process.
struct FakeDriver {
  std::vector<std::wstring> ports;
  MMRESULT send_result = MMSYSERR_NOERROR;
  std::uintptr_t opened = 0;
  std::vector<DWORD> sent;  // what it took
};
FakeDriver driver;

const std::wstring LOOPBACK = L"loopMIDI Port";
const std::wstring WAVETABLE = L"Microsoft GS Wavetable Synth";

void new_driver() {
  driver = FakeDriver{};
  driver.ports = {WAVETABLE, LOOPBACK};
}

UINT WINAPI fake_num_devs() { return static_cast<UINT>(driver.ports.size()); }
MMRESULT WINAPI fake_caps(UINT_PTR id, LPMIDIOUTCAPSW caps, UINT size) {
  if (id >= driver.ports.size() || size < sizeof *caps) return MMSYSERR_BADDEVICEID;
  *caps = {};
  std::wcsncpy(caps->szPname, driver.ports[id].c_str(), MAXPNAMELEN - 1);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_open(LPHMIDIOUT handle, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  if (id >= driver.ports.size()) return MMSYSERR_BADDEVICEID;
  *handle = reinterpret_cast<HMIDIOUT>(++driver.opened);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_short_msg(HMIDIOUT, DWORD word) {
  if (driver.send_result == MMSYSERR_NOERROR) driver.sent.push_back(word);
  return driver.send_result;
}
MMRESULT WINAPI fake_reset(HMIDIOUT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI fake_close(HMIDIOUT) { return MMSYSERR_NOERROR; }

const WinmmCalls FAKE_CALLS{fake_num_devs, fake_caps, fake_open, fake_short_msg, fake_reset, fake_close};

class WinmmOverAFakeDriver : public ::testing::Test {
 protected:
  void SetUp() override { new_driver(); }
  std::unique_ptr<MidiBackend> backend = make_winmm_backend(FAKE_CALLS);
};

TEST_F(WinmmOverAFakeDriver, APortIsLostWhenItsDriverRefusesOrNoLongerListsIt) {
  struct Case {
    const char* what;
    std::function<void()> happen;
    std::optional<std::string> lost;
  };
  const std::vector<Case> cases{
      {"the driver restarted", [] { driver.send_result = MMSYSERR_NODRIVER; }, "its driver is gone (MMSYSERR_NODRIVER)"},
      {"the port was deleted", [] { driver.send_result = MIDIERR_NODEVICE; }, "its device is gone (MIDIERR_NODEVICE)"},
      {"an unknown refusal", [] { driver.send_result = MMSYSERR_ERROR; },
       "it refuses every message (midiOutShortMsg returned 1)"},
      {"the port is no longer listed", [] { driver.ports = {WAVETABLE}; }, "it is no longer listed"},
      // Neither is a loss: a busy port, and ids that shift when another device goes.
      {"the port is busy", [] { driver.send_result = MIDIERR_NOTREADY; }, std::nullopt},
      {"another device went", [] { driver.ports = {LOOPBACK}; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_driver();
    auto opened = backend->open_output({1, "loopMIDI Port"}, "trovix");
    ASSERT_TRUE(opened.ok());
    MidiOutput& output = **opened;
    ASSERT_TRUE(output.send({0x90, 60, 100}));
    c.happen();
    const bool refused = driver.send_result != MMSYSERR_NOERROR;
    EXPECT_EQ(output.send({0x80, 60, 0}), !refused);
    EXPECT_EQ(output.lost(), c.lost);
    if (c.lost && refused) {
      // Nothing more reaches the driver, even once it takes messages again.
      driver.send_result = MMSYSERR_NOERROR;
      EXPECT_FALSE(output.send({0x90, 61, 100}));
      EXPECT_EQ(driver.sent.size(), 1u);
    }
  }
}

// The engine over WinMM: the driver restarts while a note is held and the note is let go in
// the meantime; the engine reports the loss, opens the port again once the driver takes
// messages, and the port gets the note's off.
TEST_F(WinmmOverAFakeDriver, TheEngineReconnectsAndEndsTheNoteLeftOn) {
  auto events = std::make_shared<RecordingEventSink>();
  auto midi_status = make_shared_record<MidiStatus>();
  Engine engine(EngineParts{std::move(backend), events, make_channel<PadCommand>().first,
                            make_shared_record(midi_notes_mapping()), midi_status,
                            make_shared_record<PadStatus>(), nullptr, nullptr},
                std::nullopt);
  auto now = std::chrono::steady_clock::now();
  engine.handle(engine_message::Connected{ControllerProfile::Sony, 1, "Pad", "key"});
  engine.handle(engine_message::Input{1, "cross", 1.0f, true});
  ASSERT_EQ(driver.sent, (std::vector<DWORD>{0x7F3690}));  // 90 36 7F

  driver.send_result = MMSYSERR_NODRIVER;
  engine.handle(engine_message::Input{1, "cross", 0.0f, false});
  engine.watch_output(now);
  const std::string lost = R"(MIDI port "loopMIDI Port" was lost: its driver is gone (MMSYSERR_NODRIVER).)";
  EXPECT_EQ(*midi_status->snapshot(), (MidiStatus{false, std::nullopt, lost}));

  driver.send_result = MMSYSERR_NOERROR;
  engine.watch_output(now += Engine::OUTPUT_CHECK);
  EXPECT_EQ(*midi_status->snapshot(), (MidiStatus{true, "loopMIDI Port", std::nullopt}));
  EXPECT_EQ(driver.opened, 2u);
  EXPECT_EQ(driver.sent, (std::vector<DWORD>{0x7F3690, 0x3680}));  // then 80 36 00
  EXPECT_THAT(events->lines(), testing::Contains(R"(engine-notice {"level":"warn","message":""})"));
}

}  // namespace
}  // namespace trovix
