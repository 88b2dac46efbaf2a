#pragma once
// The engine: turns the active pad's changed control values into MIDI on the open output,
// tracks pads, modifiers, layers and toggles, and tells the page what happens. All of its
// I/O comes in through the parts it is given, so a test can drive it message by message.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/guarded.h"
#include "engine/conditioning.h"
#include "engine/directions.h"
#include "engine/firing.h"
#include "engine/held_presses.h"
#include "engine/layers.h"
#include "messages/engine_messages.h"
#include "messages/midi_status.h"
#include "engine/rumble.h"
#include "mapping/mapping.h"
#include "midi/midi_output.h"
#include "midi/midi_port.h"

namespace trovix {

class Analytics;

struct EngineParts {
  std::shared_ptr<MidiBackend> midi;
  std::shared_ptr<EventSink> events;
  PadSender pad;
  Shared<Mapping> mapping;
  Shared<MidiStatus> midi_status;
  Shared<PadStatus> pad_status;
  std::shared_ptr<Analytics> analytics;  // none: usage is not recorded
  std::shared_ptr<RumblePlayer> rumble;
};

// Plays a rumble pattern: "off" does nothing at all; any other pattern raises the usage flag
// "used_rumble" and is handed to the player, which skips it when it cannot play it.
void play_rumble(RumblePlayer& player, const PadSender& pad, Rumble rumble, Analytics* analytics);

class Engine {
 public:
  // Opens the MIDI output with the preferred port (or the automatic choice).
  Engine(EngineParts parts, const std::optional<std::string>& preferred_port);
  // Closes the output: sounding notes are silenced, the port is released.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Handles one message to completion; false once the engine was asked to stop.
  bool handle(const EngineMessage& message);

  // How often a lost output is looked for, and a lost one tried again.
  static constexpr std::chrono::milliseconds OUTPUT_CHECK{500};
  // Notices that the open output went away, and opens a lost one again (at most once per
  // OUTPUT_CHECK) with the port choice of the last connect. The engine thread calls it once
  // per OUTPUT_CHECK, between messages or when none comes.
  void watch_output(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // True while there is an output to watch or a lost one to get back.
  bool watching_output() const { return output_ || reconnecting_; }

 private:
  struct DeviceInfo {
    std::string name;
    std::string profile;
    std::string device_key;
  };

  void on(const engine_message::Input& m);
  void on(const engine_message::Connected& m);
  void on(const engine_message::Disconnected& m);
  void on(const engine_message::Notice& m);
  void on(const engine_message::Raw& m);
  void on(const engine_message::SetActiveLayer& m);
  void on(const engine_message::ResetToggles& m);
  void on(const engine_message::SetMidiPort& m);

  // Written into event_text_, which keeps its capacity: an input allocates nothing for it.
  void emit_pad_input(std::string_view control, float v, bool pressed);
  // `slot` is the control slot of `control`; `rest`: the control is back at rest.
  void play_control(std::size_t slot, std::string_view control, float v, bool pressed, bool rest);
  void play_directions(const DirectionChanges& changes, float v);
  // The binding a control that is no modifier plays now (none when it has none) and the layer
  // it is looked up on: the base layer when the control is global, else the layer the
  // modifiers resolve to in this mapping. Both point into `mapping`.
  struct Lookup {
    const Binding* binding;
    std::string_view layer;
  };
  Lookup lookup(const Mapping& mapping, std::string_view control) const;
  // Plays an absolute note binding's message: a note sounding on the control ends before
  // another note or velocity starts, and the same note is not started twice.
  void sound_absolute(std::size_t slot, const RawTarget& target, const MidiMessage& message);
  // Sends the off of everything a held control turned on, and of the note it sounds, and
  // forgets them.
  void end_held(std::size_t slot);
  void end_absolute(std::size_t slot);
  // Ends each absolute note whose control no longer plays the binding that started it after an
  // edit, a preset or a mode switch; a layer change alone leaves it to its control.
  void end_moved_notes();
  // Sends on the open output, then records the usage of the first message ever sent.
  void send(const MidiMessage& message);
  // Sends on the open output; a note off it refused is kept for when it takes messages again
  // (the next message, the next check of the output, or its port back).
  void deliver(const MidiMessage& message);
  void keep_unsent_off(const MidiMessage& message);
  void resend_unsent_offs();
  // After a connect: the offs kept for this port are sent, and the notice about the output goes
  // once it works again (unless another notice took its place).
  void connected_again();
  void record_midi_sent();
  void activate(std::uint8_t source, const DeviceInfo& device);
  void publish_pad_status(const PadStatus& status);
  void apply_active_layer(std::string_view layer);
  // `only_changed`: not when the pad already shows that colour.
  void send_layer_led(std::string_view layer, bool only_changed = false);
  void play(Rumble rumble);
  void close_output();
  // After the connect at start or at the user's choice: lets go of what the backend keeps when
  // nothing connected, and tries again later when the service did not answer.
  void after_connect();

  EngineParts parts_;
  std::optional<MidiConnection> output_;
  // The preferred port of the last connect, for reconnecting a lost output.
  std::optional<std::string> port_choice_;
  bool reconnecting_ = false;
  // The page's notice is the engine's about the output (lost, or input-only).
  bool output_notice_ = false;
  // Note offs that a port did not take (it was going away), by port: sent once it is connected
  // again, so that nothing it had sounding hangs.
  std::map<std::string, std::vector<MidiMessage>, std::less<>> unsent_offs_;
  std::chrono::steady_clock::time_point next_attempt_;
  std::map<std::uint8_t, DeviceInfo> devices_;
  std::optional<std::uint8_t> active_source_;
  std::string current_layer_{BASE_LAYER};
  std::optional<Color> led_sent_;  // the light-bar colour last sent to the pad
  Toggles toggles_;
  ModifierStates modifier_states_;
  DirectionStates direction_states_;
  InputConditioner conditioner_;
  bool first_connection_done_ = false;
  // What momentary presses turned on, by the control that pressed.
  HeldPresses held_;
  // The notes absolute bindings sound, by control.
  SoundingNotes sounding_;
  // The last value of each stick axis, by its row of STICK_DIRECTIONS.
  std::array<float, STICK_DIRECTIONS.size()> stick_values_{};
  std::string event_text_;
};

// The engine thread's body: handles messages until every sender is gone or a Stop arrives,
// then closes the output.
void run_engine(EngineReceiver receiver, EngineParts parts,
                std::optional<std::string> preferred_port);

}  // namespace trovix
