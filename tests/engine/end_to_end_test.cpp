// A virtual pad through the real controller thread and the engine to a JACK MIDI reader.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>

#include "automation/virtual_pad.h"
#include "engine/start.h"
#include "midi/midi_port.h"
#include "support/jack_server.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ready()) << "jackd did not start";
    // Only the virtual pad counts, whatever is plugged into the machine.
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    // Set before SDL_Init, so that pad detection already sees it. The last argument 1 replaces a
    // value from the caller's environment.
    setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    // Opened before the engine starts, so that its port is there when the engine looks for an
    // output.
    reader = std::make_unique<JackMidiReader>("reader", "loopMIDI Port");
    pad = std::make_unique<VirtualPad>(VirtualPad::PS5, &pad_log);

    auto started = start_engine({events, make_system_midi_backend(), mapping, std::nullopt,
                                 std::make_shared<std::atomic<bool>>(false), new_active_overrides(),
                                 dir.path() / "mapping.json", nullptr});
    ASSERT_TRUE(started.ok()) << started.error();
    handles = std::move(*started);
  }

  void TearDown() override {
    // SetUp returns at a failed ASSERT, perhaps before an engine was started; there is nothing to
    // stop then.
    if (!handles.engine.running()) return;
    EXPECT_TRUE(handles.engine.stop_and_join(5s));
    // The controller thread ends at its first Input the engine no longer takes, and lets go
    // of the pad channel.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool down = true;
    // send() turns false once the receiver is gone, which shows that the controller thread has let
    // go. The deadline keeps a stuck thread from hanging the test.
    while (handles.pad_tx.send(PadLed{}) && std::chrono::steady_clock::now() < deadline) {
      // The button changes state in each round, since SDL reports no event for a state that stays
      // the same.
      pad->press(SDL_GAMEPAD_BUTTON_DPAD_UP, down = !down);
      std::this_thread::sleep_for(10ms);
    }
  }

  // The first message that satisfies `wanted`, skipping others; none after the time-out.
  std::optional<Bytes> next_matching(const std::function<bool(const Bytes&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Waits for what is left of the ten seconds, so skipped messages do not lengthen the whole
      // wait.
      auto arrival = reader->next(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!arrival) break;
      if (wanted(arrival->bytes)) return arrival->bytes;
    }
    return std::nullopt;
  }
  std::optional<Bytes> next_with_status(unsigned char status) {
    return next_matching([&](const Bytes& b) { return !b.empty() && b[0] == status; });
  }
  std::optional<Bytes> next_exactly(const Bytes& bytes) {
    return next_matching([&](const Bytes& b) { return b == bytes; });
  }

  // Members are destroyed in reverse order: the server goes last, after the reader that uses it,
  // and pad_log outlives the pad that holds its address.
  JackServer server;
  TempDir dir;
  PadLog pad_log{[] { return std::chrono::steady_clock::now(); }};
  std::unique_ptr<JackMidiReader> reader;
  std::unique_ptr<VirtualPad> pad;
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  Shared<Mapping> mapping = make_shared_record(midi_notes_mapping());
  EngineHandles handles;
};

TEST_F(EndToEnd, MidiNotesPresetPlaysFromTheVirtualPad) {
  pad->press(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_TRUE(next_exactly({0x90, 54, 127}));
  pad->press(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_TRUE(next_exactly({0x80, 54, 0}));

  pad->stick(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  auto bend = next_with_status(0xE0);
  ASSERT_TRUE(bend);
  // The stick at its far right gives the highest 14-bit bend: 127 * 128 + 127 = 16383, low seven
  // bits first.
  EXPECT_EQ(*bend, (Bytes{0xE0, 0x7F, 0x7F}));

  const Color share_colour = mapping->snapshot()->layers[1].color;
  pad->press(SDL_GAMEPAD_BUTTON_BACK, true);  // share: a toggle modifier
  EXPECT_TRUE(pad_log.wait_until([&](const std::vector<PadCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [&](const PadCall& c) {
      // The call's own time is copied into the expected value, so that the comparison depends on
      // the kind and the colour alone.
      return c == PadCall{PadCall::Led, share_colour[0], share_colour[1], share_colour[2], c.at};
    });
  })) << "the light bar never showed the share layer's colour";
  pad->press(SDL_GAMEPAD_BUTTON_BACK, false);
  // share has been let go, but its layer stays engaged, so the same button now plays 42 instead of
  // 54.
  pad->press(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_TRUE(next_exactly({0x90, 42, 127}));
  pad->press(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_TRUE(next_exactly({0x80, 42, 0}));

  EXPECT_EQ(*handles.midi_status->snapshot(), (MidiStatus{true, "reader:loopMIDI Port", std::nullopt}));
  EXPECT_TRUE(handles.pad_status->snapshot()->connected);
}

TEST_F(EndToEnd, StopAtExitClosesThePortWithinTheWait) {
  pad->press(SDL_GAMEPAD_BUTTON_SOUTH, true);
  ASSERT_TRUE(next_exactly({0x90, 54, 127}));
  // The application still holds its senders; the stop ends the engine anyway.
  EXPECT_TRUE(handles.engine.stop_and_join(5s));
  // Controller 123 is All Notes Off. next_exactly() drops what it skips, so the loop also proves
  // that the channels are reset in rising order.
  for (unsigned char channel = 0; channel < 16; ++channel)
    EXPECT_TRUE(next_exactly({static_cast<unsigned char>(0xB0 | channel), 123, 0})) << int(channel);
  // The sender is still held here; the send fails because the engine's receiving end is gone.
  EXPECT_FALSE(handles.engine_tx.send(engine_message::ResetToggles{}));
}

}  // namespace
}  // namespace trovix
