// No note hangs, whatever a player, a pad, the page and the MIDI ports do: the engine is driven
// through named sequences and long seeded random ones, then everything is let go, and every
// note that went on must have gone off again at its port. TROVIX_ENGINE_SEED=<n> replays one random run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/recording_sink.h"

namespace trovix {
namespace {

using namespace engine_message;

// Which notes sound on the receiving side of each port: a note on with a velocity starts one, a
// note off or a note on with velocity 0 ends it, and closing the port silences all of them.
struct NoteLedger {
  using Notes = std::array<bool, 16 * 128>;
  // A port's array has one flag per channel and note, at channel * 128 + note: 0x91 0x3C is
  // channel 1, note 60, so flag 188. The entry appears with the port's first message, with every
  // flag false. Two note ons for the same key set one flag, so a single note off ends both.
  std::map<std::string, Notes> sounding;  // by port
  std::size_t note_ons = 0;
  std::deque<std::string> recent;  // the last messages, shown when a run fails

  // Other kinds of message, such as control changes and bends, leave the flags alone and just join
  // the recent lines. They still create the port's entry.
  void take(const std::string& port, const MidiMessage& m) {
    const int status = m[0] & 0xF0;
    const std::size_t key = static_cast<std::size_t>(m[0] & 0x0F) * 128 + m[1];
    Notes& notes = sounding[port];
    if (status == 0x90) notes[key] = m[2] > 0;
    // Counts real starts only, so that a test can tell a run that played nothing from one that
    // ended cleanly.
    if (status == 0x90 && m[2] > 0) ++note_ons;
    if (status == 0x80) notes[key] = false;
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", m[0], m[1], m[2]);
    note(port + " " + text);
  }
  void note(std::string line) {
    recent.push_back(std::move(line));
    // Keeps the last 40 lines, enough to show how a failure came about without printing a whole
    // random run.
    if (recent.size() > 40) recent.pop_front();
  }
  // Reads with find() because the method is const and operator[] would add an entry. A port that
  // never took a message has nothing hanging. Flag 188 turns back into "channel 1 note 60".
  std::vector<std::string> hanging(const std::string& port) const {
    std::vector<std::string> out;
    const auto notes = sounding.find(port);
    if (notes == sounding.end()) return out;
    for (std::size_t key = 0; key < notes->second.size(); ++key)
      if (notes->second[key]) out.push_back("channel " + std::to_string(key / 128) + " note " + std::to_string(key % 128));
    return out;
  }
};

constexpr std::array<std::string_view, 2> PORTS{"loopMIDI Port", "Synth"};

// Its ports can go away and come back: an output open on a port that goes away takes nothing
// more, and what its port had sounding keeps sounding (the port's owner never heard the offs).
class LedgerMidi final : public MidiBackend {
 public:
  explicit LedgerMidi(NoteLedger& ledger) : ledger_(ledger) {}
  // The first is the automatic choice.
  std::vector<MidiPort> output_ports() override {
    // A port keeps its index in PORTS even while the other is away: with the first gone, "Synth"
    // is still listed as 1.
    std::vector<MidiPort> ports;
    for (std::size_t i = 0; i < PORTS.size(); ++i)
      if (!away_.contains(PORTS[i])) ports.push_back({i, std::string(PORTS[i])});
    return ports;
  }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port, std::string_view) override {
    // Opening fails while the port is away, which leaves the engine without an output until a
    // later attempt finds the port again.
    if (away_.contains(port.name)) return make_error(std::string(INVALID_PORT_ERROR));
    return std::unique_ptr<MidiOutput>(new Output(*this, port.name));
  }
  void go_away(std::string_view port) {
    away_.insert(std::string(port));
    // The count goes up with each loss and never comes down. An output compares it with the count
    // it saw when it was opened, so it stays lost even after the port returns, and a new one has
    // to be opened.
    ++losses_[std::string(port)];
  }
  // The whole service stops answering (a stopped JACK server): every port is away, and a port
  // chosen meanwhile is tried again until it comes back.
  void stall() {
    // Two effects together: not_answering() starts to report a reason, and both ports count as
    // lost, so outputs already open on them are lost for good.
    stalled_ = true;
    for (const auto port : PORTS) go_away(port);
  }
  // The service takes nothing for a moment yet loses no port (a JACK server that missed its
  // cycles for less than its stall bound): sends are refused, nothing is reported lost.
  void pause() { paused_ = true; }
  void come_back() {
    // Clears the three kinds of outage at once but leaves the loss counts. After pause() alone the
    // open output works again; after go_away() or stall() it doesn't.
    away_.clear();
    stalled_ = false;
    paused_ = false;
  }
  std::optional<std::string> not_answering() const override {
    if (!stalled_) return std::nullopt;
    return std::string("the service does not answer");
  }

 private:
  class Output final : public MidiOutput {
   public:
    // Takes the loss count as it stands at opening. The lookup uses the member port_, since the
    // parameter has been moved from by then; that works because port_ is declared before losses_
    // and so is initialized first.
    Output(LedgerMidi& midi, std::string port) : midi_(&midi), port_(std::move(port)), losses_(midi.losses_[port_]) {}
    bool send(const MidiMessage& m) override {
      // A refused message never reaches the ledger, so a note off refused here leaves its note
      // sounding. The caller learns of it only from the false result.
      if (!midi_ || lost() || midi_->paused_) return false;
      midi_->ledger_.take(port_, m);
      return true;
    }
    std::optional<std::string> lost() const override {
      // A mere pause isn't a loss: this returns nothing then, although send() refuses messages.
      if (midi_ && midi_->losses_[port_] != losses_) return "the port was closed";
      return std::nullopt;
    }
    // Closing a live output silences the whole port in the ledger, whichever output started the
    // notes. Closing a lost one changes nothing there, which is how notes stay behind on a port
    // that went away. Clearing the pointer makes a second close do nothing.
    void close() override {
      if (!midi_) return;
      if (!lost()) {
        midi_->ledger_.sounding[port_].fill(false);
        midi_->ledger_.note(port_ + " close");
      }
      midi_ = nullptr;
    }

   private:
    // Not owning: the backend has to outlive its outputs. Null once closed.
    LedgerMidi* midi_;
    std::string port_;
    unsigned losses_;
  };
  NoteLedger& ledger_;
  std::set<std::string, std::less<>> away_;
  std::map<std::string, unsigned> losses_;
  bool stalled_ = false;
  bool paused_ = false;
};

// The toggles that are on and the stick directions held, as the page hears of them.
struct PageState {
  void hear(std::string_view event, std::string_view text) {
    if (event != "toggle-state" && event != "pad-input") return;
    // Text that doesn't parse is skipped, but a payload that parses must have the expected keys
    // and types, as the lookups below don't check for them.
    const auto parsed = parse_json(text);
    if (!parsed) return;
    const Json& payload = *parsed;
    if (event == "toggle-state") {
      // The key joins control and layer, as in "cross:base", since one control can be toggled
      // separately on each layer. An off event keeps the entry and sets it to false.
      on[payload["control"].get<std::string>() + ":" + payload["layer"].get<std::string>()] =
          payload["on"].get<bool>();
    } else {
      const auto control = payload["control"].get<std::string>();
      // Buttons and axes send pad-input events too; only controls that name a direction of a stick
      // axis are kept, so every key in this map can later be turned back into its axis.
      if (stick_direction_axis(control)) directions[control] = payload["pressed"].get<bool>();
    }
  }
  std::map<std::string, bool> on;
  std::map<std::string, bool> directions;
};

constexpr std::array<std::string_view, 8> BUTTONS{"cross", "circle", "square", "triangle",
                                                  "l1",    "r1",     "share",  "touchpad_touch"};
constexpr std::array<std::string_view, 6> AXES{"l2_axis",      "r2_axis",    "left_stick_x",
                                               "left_stick_y", "touchpad_x", "gyro_x"};
constexpr std::array<std::string_view, 4> DIRECTIONS{"left_stick_left", "left_stick_right", "left_stick_up",
                                                     "left_stick_down"};
// "nowhere" isn't among the layers that layered() sets up, so selecting it or binding to it
// exercises an id that the mapping doesn't know.
constexpr std::array<std::string_view, 4> LAYERS{"base", "layer_l1", "layer_r1", "nowhere"};

bool is_trigger(std::string_view axis) { return axis == "l2_axis" || axis == "r2_axis"; }

// As the controller thread reports it: an axis counts as pressed beyond half way.
Input in(std::string control, float v, std::uint8_t source = 1) {
  // The comparison is strict and ignores the sign: 0.55 and -0.6 count as pressed, while 0.5 and
  // -0.45 don't. The value itself goes along unchanged, so an absolute binding still sees -0.45.
  return {source, std::move(control), v, std::fabs(v) > 0.5f};
}

// The engine with a ledger on its output; the pad's light-bar and rumble commands go nowhere.
struct Rig {
  // The order of these members matters. The backend takes a reference to the ledger, and the
  // engine gets the backend, the mapping, the status and a sink that writes to the page state.
  // Members are built in this order and destroyed in reverse, so the engine goes first, while what
  // it may still report to is alive.
  NoteLedger ledger;
  PageState page;
  Shared<Mapping> mapping;
  std::shared_ptr<LedgerMidi> midi = std::make_shared<LedgerMidi>(ledger);
  Shared<MidiStatus> status = make_shared_record<MidiStatus>();
  Engine engine;
  std::chrono::steady_clock::time_point now{};

  explicit Rig(Mapping start)
      : mapping(make_shared_record(std::move(start))),
        engine(EngineParts{midi,
                           std::make_shared<RecordingEventSink>(
                               [this](std::string_view event, std::string_view text) { page.hear(event, text); }),
                           make_channel<PadCommand>().first,
                           mapping, status, make_shared_record<PadStatus>(),
                           nullptr, nullptr},
               std::nullopt) {}

  void send(const EngineMessage& m) { engine.handle(m); }
  // One check of the engine thread: a lost output is noticed, or a lost one opened again.
  void watch() {
    // A copy taken before the check, because the check may reconnect and overwrite the status.
    // Whether notes were left sounding is worked out beforehand too, since reconnecting may end
    // them.
    const auto before = *status->snapshot();
    const bool left_sounding = !before.connected && before.error && before.error->find("was lost") != std::string::npos &&
                               std::any_of(PORTS.begin(), PORTS.end(),
                                           [&](auto port) { return !ledger.hanging(std::string(port)).empty(); });
    // The clock is the rig's own and moves on by one check interval per call, so no test waits in
    // real time.
    engine.watch_output(now += Engine::OUTPUT_CHECK);
    // Counts the case the random runs must reach at least once: the output was lost, notes were
    // still sounding, and this very check got a connection again.
    if (left_sounding && status->snapshot()->connected) ++reconnects_with_notes_left;
  }
  std::size_t reconnects_with_notes_left = 0;
  // The ports are back, and the engine reconnects to its own.
  void ports_back() {
    // Two checks are needed: if the loss hasn't been noticed yet, the first one notices it and the
    // second one opens the port again.
    midi->come_back();
    watch();
    watch();
  }
  // Then the user chooses again each other port that still has notes sounding.
  void choose_ports_left_sounding() {
    // A flag in the ledger falls only through a message to its port or the closing of a live
    // output on it, so a port the engine has left must be opened once more. The status is read
    // afresh for each port, as choosing one can change which is connected.
    for (auto port : PORTS) {
      const std::string name(port);
      if (status->snapshot()->port != name && !ledger.hanging(name).empty()) send(SetMidiPort{name});
    }
  }
  void edit(const std::function<void(Mapping&)>& change) {
    // The guard is a temporary that ends with this statement, so the mapping is unlocked again
    // before the engine handles the message.
    change(**mapping->lock());
    send(ResetToggles{});
  }

  // A stick direction the page still sees held while its axis is analog.
  std::string directions_of_analog_axes() {
    std::string out;
    auto current = mapping->snapshot();
    for (const auto& [direction, held] : page.directions) {
      // Dereferenced without a check: hear() stores a direction only if it has an axis. An empty
      // result from this method means that nothing is wrong.
      const auto axis = *stick_direction_axis(direction);
      const auto& digital = current->digital_axes;
      if (held && std::find(digital.begin(), digital.end(), axis) == digital.end())
        out += direction + " held while " + std::string(axis) + " is analog\n";
    }
    return out;
  }

  // Turns every toggle off by making its binding momentary, which leaves the other bindings as
  // they are: what is still sounding then hangs.
  std::string failures() {
    // Works in a fixed order: toggles the page believes on must have a toggle binding now, then
    // the edit takes those bindings away, then the page must have heard every toggle go off, and
    // last no port may have a note sounding. The edit changes the mapping, so this belongs at the
    // end of a run.
    std::string out;
    auto current = mapping->snapshot();
    for (const auto& [key, on] : page.on) {
      if (!on) continue;
      // Splits the key at its first colon, so "cross:base" gives "cross" and "base". A control
      // name with a colon in it would be split in the wrong place.
      auto colon = key.find(':');
      const Binding* b = current->find_binding(key.substr(0, colon), key.substr(colon + 1));
      if (!b || b->behavior != Behavior::Toggle) out += "toggle " + key + " on without its binding\n";
    }
    edit([](Mapping& m) {
      for (auto& b : m.bindings)
        if (b.behavior == Behavior::Toggle) b.behavior = Behavior::Momentary;
    });
    for (const auto& [key, on] : page.on)
      if (on) out += "toggle " + key + " still on with no binding\n";
    for (auto port : PORTS)
      for (const auto& note : ledger.hanging(std::string(port))) out += std::string(port) + " " + note + " hangs\n";
    // The recent messages are added only when something failed, so an empty string still means
    // success.
    if (!out.empty())
      for (const auto& line : ledger.recent) out += "  " + line + "\n";
    return out;
  }
};

// Channel 0, on value 100 and the full range. The on value is above 0, so a momentary press starts
// a note in the ledger.
RawTarget note(std::uint8_t number) { return {0, TargetKind::Note, number, 100, 0, 127}; }
RawTarget cc(std::uint8_t number) { return {0, TargetKind::Cc, number, 100, 0, 127}; }
Binding absolute(std::string control, std::string layer, RawTarget target) {
  return {std::move(control), std::move(layer), Behavior::Absolute, target, Rumble::Off};
}

// l1 holds layer_l1, r1 toggles layer_r1.
Mapping layered(std::vector<Binding> bindings) {
  Mapping m;
  m.layers = {{"base", "Base", {1, 2, 3}, Rumble::Off},
              {"layer_l1", "L1", {4, 5, 6}, Rumble::Off},
              {"layer_r1", "R1", {7, 8, 9}, Rumble::Off}};
  m.modifiers = {{"l1", ModBehavior::Hold, "layer_l1"}, {"r1", ModBehavior::Toggle, "layer_r1"}};
  m.bindings = std::move(bindings);
  return m;
}

// Steps are functions that take the rig, so a case can mix messages, edits and port outages, and
// can be written down before any rig exists.
struct Case {
  std::string name;
  Mapping mapping;
  std::vector<std::function<void(Rig&)>> steps;
};

// The message is captured by copy, as the closure runs long after this function has returned.
std::function<void(Rig&)> msg(EngineMessage m) {
  return [m](Rig& rig) { rig.send(m); };
}
std::function<void(Rig&)> edit(std::function<void(Mapping&)> change) {
  return [change](Rig& rig) { rig.edit(change); };
}

TEST(NoStuckNotes, NamedSequences) {
  const Binding trigger_base{"l2_axis", "base", Behavior::Momentary, note(60), Rumble::Off};
  const Binding trigger_l1{"l2_axis", "layer_l1", Behavior::Momentary, note(72), Rumble::Off};
  const Binding stick{"left_stick_x", "base", Behavior::Momentary, note(50), Rumble::Off};
  // Several cases stop with the control still held, such as the one where the page engages a layer
  // at 0.75. There the engine has to end the note because of the change itself, as no release ever
  // comes.
  const std::vector<Case> cases{
      {"trigger held while the engaged layer changes",
       layered({trigger_base, trigger_l1}),
       {msg(Connected{}), msg(in("l2_axis", 0.8f)), msg(in("l1", 1.0f)), msg(in("l2_axis", 0.9f)),
        msg(in("l2_axis", 0.0f)), msg(in("l1", 0.0f))}},
      {"trigger held while it is made global",
       layered({trigger_base, trigger_l1}),
       {msg(Connected{}), msg(in("l1", 1.0f)), msg(in("l2_axis", 0.8f)),
        edit([](Mapping& m) { m.set_global_control("l2_axis", true); }), msg(in("l2_axis", 0.9f)),
        msg(in("l2_axis", 0.0f))}},
      {"trigger retargeted between two presses",
       layered({trigger_base}),
       {msg(Connected{}), msg(in("l2_axis", 0.8f)),
        edit([](Mapping& m) { m.bindings[0].target = note(61); }), msg(in("l2_axis", 0.9f)),
        msg(in("l2_axis", 0.0f))}},
      {"stick held while its axis is made digital",
       layered({stick}),
       {msg(Connected{}), msg(in("left_stick_x", 0.8f)),
        edit([](Mapping& m) { m.set_axis_digital("left_stick_x", true); }), msg(in("left_stick_x", 0.0f))}},
      {"direction held while its axis is made analog",
       layered({}),
       {edit([](Mapping& m) {
          // Done before the pad connects, so the case starts with a digital axis: -0.8 then
          // presses left_stick_left and starts note 40, and the later edit takes that direction
          // away while it is held.
          m.set_axis_digital("left_stick_x", true);
          m.upsert_binding({"left_stick_left", "base", Behavior::Momentary, note(40), Rumble::Off});
        }),
        msg(Connected{}), msg(in("left_stick_x", -0.8f)),
        edit([](Mapping& m) { m.set_axis_digital("left_stick_x", false); }), msg(in("left_stick_x", 0.0f))}},
      {"toggle whose binding an edit removes",
       layered({{"cross", "base", Behavior::Toggle, note(64), Rumble::Off}}),
       {msg(Connected{}), msg(in("cross", 1.0f)), msg(in("cross", 0.0f)),
        edit([](Mapping& m) { m.bindings.clear(); })}},
      {"pad unplugged while a note is held",
       layered({trigger_base}),
       {msg(Connected{}), msg(in("l2_axis", 0.8f)), msg(Disconnected{}), msg(Connected{})}},
      {"direction held while its axis is made analog, the stick held still",
       layered({}),
       {edit([](Mapping& m) {
          m.set_axis_digital("left_stick_x", true);
          m.upsert_binding({"left_stick_left", "base", Behavior::Momentary, note(40), Rumble::Off});
        }),
        msg(Connected{}), msg(in("left_stick_x", -0.8f)),
        edit([](Mapping& m) { m.set_axis_digital("left_stick_x", false); })}},
      // An absolute note sounds from where its control leaves rest until it returns there.
      {"absolute trigger note renumbered while held",
       layered({absolute("l2_axis", "base", note(91))}),
       {msg(Connected{}), msg(in("l2_axis", 0.75f)), edit([](Mapping& m) { m.bindings[0].target = note(92); }),
        msg(in("l2_axis", 0.0f))}},
      {"absolute trigger note renumbered while held, played on before the engine hears of it",
       layered({absolute("l2_axis", "base", note(91))}),
       {msg(Connected{}), msg(in("l2_axis", 0.75f)),
        [](Rig& rig) { (*rig.mapping->lock())->bindings[0].target = note(92); }, msg(in("l2_axis", 0.8f)),
        msg(in("l2_axis", 0.0f)), msg(ResetToggles{})}},
      {"absolute trigger note held while a layer engages",
       layered({absolute("l2_axis", "base", note(22)), absolute("l2_axis", "layer_l1", cc(32))}),
       {msg(Connected{}), msg(in("l2_axis", 0.75f)), msg(in("l1", 1.0f)), msg(in("l2_axis", 0.0f)),
        msg(in("l1", 0.0f))}},
      {"absolute trigger note held while the page engages a layer",
       layered({absolute("l2_axis", "base", note(22))}),
       {msg(Connected{}), msg(in("l2_axis", 0.75f)), msg(SetActiveLayer{"layer_r1"})}},
      {"absolute trigger note held while a preset loads",
       layered({absolute("r2_axis", "base", RawTarget{2, TargetKind::Note, 91, 100, 0, 127})}),
       {msg(Connected{}), msg(in("r2_axis", 0.8f)), edit([](Mapping& m) { m = midi_drums_mapping(); }),
        msg(in("r2_axis", 0.0f))}},
      {"absolute trigger note held while its binding is removed",
       layered({absolute("r2_axis", "base", note(70))}),
       {msg(Connected{}), msg(in("r2_axis", 0.8f)), edit([](Mapping& m) { m.bindings.clear(); })}},
      {"absolute trigger note changing velocity",
       layered({absolute("r2_axis", "base", note(70))}),
       {msg(Connected{}), msg(in("r2_axis", 0.3f)), msg(in("r2_axis", 0.6f)), msg(in("r2_axis", 0.9f)),
        msg(in("r2_axis", 0.4f)), msg(in("r2_axis", 0.0f))}},
      {"absolute note on a button",
       layered({absolute("cross", "base", note(64))}),
       {msg(Connected{}), msg(in("cross", 1.0f)), msg(in("cross", 0.0f))}},
      {"absolute note on a stick back in the centre",
       layered({absolute("left_stick_x", "base", note(50))}),
       {msg(Connected{}), msg(in("left_stick_x", 0.6f)), msg(in("left_stick_x", -0.3f)), msg(in("left_stick_x", 0.0f))}},
      {"absolute note on a stick direction",
       layered({absolute("left_stick_left", "base", note(41))}),
       {edit([](Mapping& m) { m.set_axis_digital("left_stick_x", true); }), msg(Connected{}),
        msg(in("left_stick_x", -0.8f)), msg(in("left_stick_x", -0.3f))}},
      {"absolute note on a stick made digital while it sounds",
       layered({absolute("left_stick_x", "base", note(50))}),
       {msg(Connected{}), msg(in("left_stick_x", 0.3f)),
        edit([](Mapping& m) { m.set_axis_digital("left_stick_x", true); })}},
      {"absolute note on the gyro back at rest",
       layered({absolute("gyro_x", "base", note(52))}),
       {msg(Connected{}), msg(in("gyro_x", 0.9f)), msg(in("gyro_x", 0.0f))}},
      {"finger lifted from an absolute touchpad note",
       layered({absolute("touchpad_x", "base", note(53))}),
       {msg(Connected{}), msg(in("touchpad_touch", 1.0f)), msg(in("touchpad_x", 0.6f)),
        msg(in("touchpad_touch", 0.0f))}},
      {"finger lifted from a momentary touchpad note",
       layered({{"touchpad_x", "base", Behavior::Momentary, note(54), Rumble::Off}}),
       {msg(Connected{}), msg(in("touchpad_touch", 1.0f)), msg(in("touchpad_x", 0.8f)),
        msg(in("touchpad_touch", 0.0f))}},
      {"notes held while the port goes away, one let go before that is noticed",
       layered({trigger_base, absolute("r2_axis", "base", note(70))}),
       {msg(Connected{}), msg(in("l2_axis", 0.8f)), msg(in("r2_axis", 0.8f)),
        [](Rig& rig) { rig.midi->go_away("loopMIDI Port"); }, msg(in("l2_axis", 0.0f)), [](Rig& rig) { rig.watch(); },
        msg(in("r2_axis", 0.0f)), [](Rig& rig) { rig.ports_back(); }}},
      {"note let go while the service takes nothing for a moment, nothing played after",
       layered({{"cross", "base", Behavior::Momentary, note(64), Rumble::Off}}),
       {msg(Connected{}), msg(in("cross", 1.0f)), [](Rig& rig) { rig.midi->pause(); }, msg(in("cross", 0.0f)),
        [](Rig& rig) {
          // Nothing was reported lost, so there is no reconnection to clean up: the refused note
          // off has to be made good without another input from the player.
          rig.midi->come_back();
          rig.watch();
        }}},
      {"toggled note on when its port goes away, another port chosen meanwhile",
       layered({{"cross", "base", Behavior::Toggle, note(64), Rumble::Off}}),
       {msg(Connected{}), msg(in("cross", 1.0f)), msg(in("cross", 0.0f)),
        [](Rig& rig) { rig.midi->go_away("loopMIDI Port"); }, msg(SetMidiPort{"Synth"}), msg(in("cross", 1.0f)),
        [](Rig& rig) {
          // The second press came while "Synth" was connected, so the note left on the first port
          // can end only once the engine goes back to that port.
          rig.ports_back();
          rig.choose_ports_left_sounding();
        }}},
      {"absolute trigger note held across a hold modifier, the trigger moving on its layer",
       layered({absolute("l2_axis", "base", note(22)), absolute("l2_axis", "layer_l1", note(30))}),
       {msg(Connected{}), msg(in("l2_axis", 0.75f)), msg(in("l1", 1.0f)), msg(in("l1", 0.0f)),
        msg(in("l1", 1.0f)), msg(in("l2_axis", 0.8f)), msg(in("l1", 0.0f)), msg(in("l2_axis", 0.0f))}},
      {"pad unplugged while an absolute note sounds",
       layered({absolute("l2_axis", "base", note(60))}),
       {msg(Connected{}), msg(in("l2_axis", 0.8f)), msg(Disconnected{}), msg(Connected{})}},
  };
  for (const auto& c : cases) {
    // A fresh rig per case, so no note, toggle or outage carries over to the next.
    Rig rig(c.mapping);
    for (const auto& step : c.steps) step(rig);
    // Without this, a case whose inputs played nothing would pass, since silence has no hanging
    // notes. It comes before failures(), which edits the mapping and sends more messages.
    EXPECT_GT(rig.ledger.note_ons, 0u) << c.name;
    EXPECT_EQ(rig.failures(), "") << c.name;
  }
}

// A player, a second pad and the page doing anything they can, in any order.
class RandomRun {
 public:
  // random_mapping() draws from random_ while rig_ is being built, so random_ must stay declared
  // before rig_.
  explicit RandomRun(std::uint64_t seed) : random_(seed), rig_(random_mapping()) {}

  std::string run(int steps) {
    // Stops at the first problem and returns it as it is, without letting go of the controls, so
    // the report describes the moment it went wrong.
    for (int i = 0; i < steps && problem_.empty(); ++i) step();
    if (!problem_.empty()) return problem_;
    let_go();
    return rig_.failures();
  }
  std::size_t note_ons() const { return rig_.ledger.note_ons; }
  std::size_t reconnects_with_notes_left() const { return rig_.reconnects_with_notes_left; }

 private:
  // What one pad last reported. The names are views into string literals, so they stay valid for
  // the whole run.
  struct Pad {
    bool plugged = false;
    std::set<std::string_view> pressed;
    std::map<std::string_view, float> axes;
  };

  // Needs n of at least 1, as 0 - 1 would wrap round to the largest value. How a distribution
  // turns engine output into numbers is left to the standard library, so a seed replays the same
  // run only with the same library.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <class List>
  auto pick_of(const List& list) {
    return list[pick(list.size())];
  }
  // pick(100) gives 0 to 99, so chance(5) holds for the five values 0 to 4.
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  RawTarget random_target(bool absolute) {
    RawTarget t;
    t.channel = static_cast<std::uint8_t>(pick(2));
    // An absolute binding gets each of the three kinds equally often. Otherwise kind 0 comes up
    // 60% of the time and kinds 1 and 2 share the rest, 20% each.
    const std::size_t kind = absolute ? pick(3) : pick(10) < 6 ? 0 : 1 + pick(2);
    t.kind = static_cast<TargetKind>(kind);
    // Six notes on two channels make just twelve keys, so different bindings often share a note,
    // and one control's release can meet another's press.
    t.number = static_cast<std::uint8_t>(t.kind == TargetKind::Note ? 60 + pick(6) : 1 + pick(2));
    // With an on value of 0 a press sends velocity 0, which the ledger takes as an end and not as
    // a start.
    t.on_value = chance(5) ? 0 : 100;
    return t;
  }

  Binding random_binding(std::string_view control, std::string_view layer) {
    // The second draw happens only when the first one fails: behaviour 0 has 50%, behaviour 1 has
    // 60% of the other half, so 30%, and behaviour 2 the remaining 20%.
    const auto behavior = static_cast<Behavior>(pick(10) < 5 ? 0 : pick(10) < 6 ? 1 : 2);
    Target target = NoTarget{};
    if (!chance(5)) target = random_target(behavior == Behavior::Absolute);
    return {std::string(control), std::string(layer), behavior, target, Rumble::Off};
  }

  Mapping random_mapping() {
    Mapping m = layered({});
    // Binds all 18 controls on all three layers, 54 bindings in all, so any input on any layer
    // finds one. That includes l1 and r1, which are modifiers as well.
    for (std::string_view layer : {"base", "layer_l1", "layer_r1"}) {
      for (auto c : BUTTONS) m.bindings.push_back(random_binding(c, layer));
      for (auto c : AXES) m.bindings.push_back(random_binding(c, layer));
      for (auto c : DIRECTIONS) m.bindings.push_back(random_binding(c, layer));
    }
    if (chance(30)) m.digital_axes.emplace_back(pick_of(std::array{"left_stick_x", "left_stick_y"}));
    return m;
  }

  std::string_view any_control() {
    // Picks the group first, so one of the four directions comes up with a chance of 1 in 12, but
    // one of the eight buttons with 1 in 24.
    switch (pick(3)) {
      case 0: return pick_of(BUTTONS);
      case 1: return pick_of(AXES);
      default: return pick_of(DIRECTIONS);
    }
  }

  void input(std::uint8_t source, std::string_view control, float v) {
    rig_.send(in(std::string(control), v, source));
  }

  void press_or_release(std::uint8_t source) {
    Pad& pad = pads_[source - 1];
    auto control = pick_of(BUTTONS);
    // Each call flips the button, so a pad never reports two presses without a release between
    // them.
    const bool down = !pad.pressed.contains(control);
    if (down) pad.pressed.insert(control); else pad.pressed.erase(control);
    // A finger's position is reported anew at its next touch.
    if (control == "touchpad_touch") pad.axes.erase("touchpad_x");
    input(source, control, down ? 1.0f : 0.0f);
  }

  void move_axis(std::uint8_t source) {
    Pad& pad = pads_[source - 1];
    auto axis = pick_of(AXES);
    // The pad reports a finger's position only while it touches.
    if (axis == "touchpad_x" && !pad.pressed.contains("touchpad_touch")) return;
    static constexpr std::array<float, 7> STICK{-1.0f, -0.6f, -0.45f, 0.0f, 0.3f, 0.55f, 0.9f};
    static constexpr std::array<float, 5> TRIGGER{0.0f, 0.3f, 0.6f, 0.8f, 1.0f};
    const float v = is_trigger(axis) ? pick_of(TRIGGER) : pick_of(STICK);
    // The lookup adds a missing axis at 0, so an axis not reported yet counts as at rest and a
    // first value of 0 isn't sent.
    if (pad.axes[axis] == v) return;  // the pad reports changes only
    pad.axes[axis] = v;
    input(source, axis, v);
  }

  void plug(std::uint8_t source) {
    Pad& pad = pads_[source - 1];
    // Whatever was held is forgotten without any release being sent, so after an unplug the engine
    // has to end those notes on the strength of Disconnected alone.
    pad = Pad{!pad.plugged, {}, {}};  // a pad comes back at rest
    if (pad.plugged) rig_.send(Connected{ControllerProfile::Sony, source, "Pad", "k"});
    else rig_.send(Disconnected{source});
  }

  void step() {
    if (reset_owed_ && chance(30)) settle();
    // A port goes away and comes back; the engine thread checks its output now and then.
    if (chance(1)) rig_.midi->go_away(pick_of(PORTS));
    if (chance(1)) rig_.midi->stall();
    if (chance(2)) rig_.midi->pause();
    if (chance(3)) rig_.midi->come_back();
    if (chance(20)) rig_.watch();
    // The first pad acts in 85% of the steps and the second in the rest, often enough for both to
    // hold the same control at times.
    const std::uint8_t source = chance(85) ? 1 : 2;
    const std::size_t roll = pick(100);
    // An unplugged pad can do nothing but plug in, so no input ever comes from a pad the engine
    // hasn't been told of.
    if (!pads_[source - 1].plugged) {
      plug(source);
    } else if (roll < 32) {
      press_or_release(source);
    } else if (roll < 62) {
      move_axis(source);
    } else if (roll < 67) {
      rig_.send(SetActiveLayer{std::string(pick_of(LAYERS))});
    } else if (roll < 77) {
      auto control = any_control();
      auto layer = pick_of(LAYERS);
      Binding b = random_binding(control, layer);
      auto change = [&](Mapping& m) { m.upsert_binding(b); };
      // The engine may play inputs that were queued before an edit's ResetToggles.
      if (chance(80)) {
        edit(change);
      } else {
        // The mapping changes without a word to the engine. Until settle() or edit() sends the
        // reset, the direction check isn't made, since a direction may rightly still be held.
        change(**rig_.mapping->lock());
        reset_owed_ = true;
      }
    } else if (roll < 80) {
      settle();
    } else if (roll < 84) {
      // As the command does it: the engine hears nothing of it.
      auto control = any_control();
      // The guard covers both the look-up and the change, and is released when this branch ends.
      auto guard = rig_.mapping->lock();
      Mapping& m = **guard;
      const bool global =
          std::find(m.global_controls.begin(), m.global_controls.end(), control) != m.global_controls.end();
      m.set_global_control(control, !global);
    } else if (roll < 88) {
      auto axis = pick_of(std::array{"left_stick_x", "left_stick_y"});
      edit([&](Mapping& m) {
        const bool digital = std::find(m.digital_axes.begin(), m.digital_axes.end(), axis) != m.digital_axes.end();
        m.set_axis_digital(axis, !digital);
      });
    } else if (roll < 91) {
      // Both buttons have bindings too, so an edit can turn a button into a modifier while it is
      // sounding a note, or back again.
      auto control = pick_of(std::array{"square", "triangle"});
      edit([&](Mapping& m) {
        if (chance(50)) m.add_modifier(control, chance(50) ? ModBehavior::Hold : ModBehavior::Toggle);
        else m.remove_modifier(control);
      });
    } else if (roll < 94) {
      // Replaces every layer, modifier and binding at once, possibly under held controls. The
      // index requires at least three built-in presets.
      Mapping preset = chance(50) ? random_mapping() : builtin_presets()[pick(3)].mapping;
      edit([&](Mapping& m) { m = std::move(preset); });
    } else if (roll < 98) {
      plug(source);
    } else {
      rig_.send(SetMidiPort{chance(50) ? std::optional<std::string>("Synth") : std::nullopt});
    }
  }

  void settle() {
    rig_.send(ResetToggles{});
    // Cleared before the check, as the engine has now handled the reset and no held direction is
    // excused any more.
    reset_owed_ = false;
    check_directions();
  }

  void edit(const std::function<void(Mapping&)>& change) {
    rig_.edit(change);
    reset_owed_ = false;
    check_directions();
  }

  // Once the engine has heard of an edit, no direction of an analog axis is held.
  void check_directions() {
    // Keeps the first problem found; a later check doesn't overwrite it.
    if (problem_.empty()) problem_ = rig_.directions_of_analog_axes();
  }

  // The player lets go of every control on every pad.
  void let_go() {
    // Any edit the engine hasn't heard of is settled first, so the releases below meet a mapping
    // it knows.
    if (reset_owed_) settle();
    // The ports come back before the player lets go, or after.
    const bool back_first = chance(50);
    // If the ports return first, the note offs reach a port. If they return afterwards, the offs
    // may have been refused, and the reconnection has to make up for them.
    if (back_first) rig_.ports_back();
    for (std::uint8_t source = 1; source <= pads_.size(); ++source) {
      Pad& pad = pads_[source - 1];
      // Buttons are released before the axes, and touchpad_touch is one of them: its release alone
      // must end a note played by touchpad_x. A pad that is unplugged has empty records and sends
      // nothing.
      for (auto control : pad.pressed) input(source, control, 0.0f);
      // A lifted finger has no position to report.
      for (auto [axis, v] : pad.axes)
        if (v != 0.0f && axis != "touchpad_x") input(source, axis, 0.0f);
      pad.pressed.clear();
      pad.axes.clear();
    }
    if (!back_first) rig_.ports_back();
    // Last, because only after reconnecting is it clear which ports the engine hasn't cleared
    // itself.
    rig_.choose_ports_left_sounding();
  }

  std::mt19937_64 random_;
  std::array<Pad, 2> pads_;
  bool reset_owed_ = false;
  std::string problem_;
  Rig rig_;
};

TEST(NoStuckNotes, LongRandomSequences) {
  std::vector<std::uint64_t> seeds;
  if (const char* given = std::getenv("TROVIX_ENGINE_SEED")) {
    // Text without leading digits gives the seed 0.
    seeds.push_back(std::strtoull(given, nullptr, 10));
  } else {
    std::random_device device;
    // Joins two 32-bit draws into one 64-bit start; the other seeds follow it one by one, and
    // wrapping past the largest value does no harm.
    const std::uint64_t first = (std::uint64_t{device()} << 32) | device();
    for (std::uint64_t i = 0; i < 100; ++i) seeds.push_back(first + i);
  }
  std::size_t note_ons = 0;
  std::size_t reconnects = 0;
  for (std::uint64_t seed : seeds) {
    // 100 runs of 1,000 steps: runs end often, where the letting go is checked.
    RandomRun run(seed);
    const std::string failures = run.run(1000);
    // Ends the test at the first failing run, so the seed printed is the one to replay.
    ASSERT_EQ(failures, "") << "replay with TROVIX_ENGINE_SEED=" << seed;
    note_ons += run.note_ons();
    reconnects += run.reconnects_with_notes_left();
  }
  // Guards against runs that pass because they are silent: 100 seeds must start more than 1,000
  // notes between them.
  EXPECT_GT(note_ons, seeds.size() * 10) << "the runs hardly played";
  // A single replayed run may well have no such reconnection, so this is asked only of the full
  // set.
  if (seeds.size() > 1) {
    EXPECT_GT(reconnects, 0u) << "no port came back with notes left sounding on it";
  }
}

}  // namespace
}  // namespace trovix
