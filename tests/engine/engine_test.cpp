/*
 * Drives the engine with scripted messages and compares what it does, in order, through one merged
 * log of MIDI bytes, page events, pad colours and rumble. Fixed scripts go through run(), which
 * queues the messages, closes the channel and lets the engine run to its end on the test's own
 * thread. Tests that edit the mapping or change the ports midway build an Engine and call handle()
 * and watch_output() themselves. The mapping and the status records are shared between fixture and
 * engine, so edits and results pass through them without further messages.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "analytics/analytics.h"
#include "engine_log.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

using namespace engine_message;
using testing::ElementsAre;
using testing::IsEmpty;
using test::EngineLog;

// The log shows bytes in hex: note(60) with the default velocity 100 is "midi 90 3C 64" when
// pressed and "midi 80 3C 00" when released.
RawTarget note(std::uint8_t number, std::uint8_t velocity = 100) {
  return {0, TargetKind::Note, number, velocity, 0, 127};
}
// `on` is the value sent by a press or by a toggle turning on; the off sends 0. cc(5, 64) gives
// "midi B0 05 40" and then "midi B0 05 00".
RawTarget cc(std::uint8_t number, std::uint8_t on = 127) { return {0, TargetKind::Cc, number, on, 0, 127}; }
// At rest a bend sends "midi E0 00 40", the middle of its 14-bit range: 64 * 128 = 8192.
RawTarget bend() { return {0, TargetKind::Bend, 0, 127, 0, 127}; }

// Base colour (1, 2, 3); l1 holds layer_l1, share toggles layer_share.
Mapping test_mapping() {
  Mapping m;
  // Engaging a layer plays its rumble: Soft is logged as "rumble 1x35", Double as "rumble 2x45".
  // Going back to base is silent because its rumble is Off.
  m.layers = {{"base", "Base", {1, 2, 3}, Rumble::Off},
              {"layer_l1", "L1", {4, 5, 6}, Rumble::Soft},
              {"layer_share", "Share", {7, 8, 9}, Rumble::Double}};
  // The order of these lists matters. Tests edit layers[1] and layers[2], bindings[0] (cross on
  // base) and bindings[2] (circle on base) by index, and take share away with
  // modifiers.pop_back(), so new entries must not shift these.
  m.modifiers = {{"l1", ModBehavior::Hold, "layer_l1"}, {"share", ModBehavior::Toggle, "layer_share"}};
  m.bindings = {
      {"cross", "base", Behavior::Momentary, note(60), Rumble::Soft},
      {"cross", "layer_share", Behavior::Momentary, note(42), Rumble::Off},
      {"circle", "base", Behavior::Toggle, cc(20), Rumble::Triple},
      {"circle", "layer_share", Behavior::Toggle, cc(21), Rumble::Off},
      {"square", "base", Behavior::Momentary, cc(5, 64), Rumble::Off},
      {"triangle", "base", Behavior::Momentary, NoTarget{}, Rumble::Soft},
      {"left_stick_x", "base", Behavior::Absolute, bend(), Rumble::Soft},
      {"left_stick_left", "base", Behavior::Momentary, note(40), Rumble::Off},
      {"left_stick_right", "base", Behavior::Momentary, note(41), Rumble::Off},
  };
  // square is bound on base alone, so on another layer it can sound only through this list: a
  // control without a binding on the active layer does not fall back to base.
  m.global_controls = {"square"};
  return m;
}

// The default source 1 is that of pad(). Input from a source other than the active pad is dropped,
// so a test with two pads has to name it.
Input press(std::string control, std::uint8_t source = 1) { return {source, std::move(control), 1.0f, true}; }
Input release(std::string control, std::uint8_t source = 1) { return {source, std::move(control), 0.0f, false}; }
// Pressed is true for any value other than 0, so axis(name, 0.0f) stands for the return to rest.
Input axis(std::string control, float v) { return {1, std::move(control), v, v != 0.0f}; }
Connected pad(std::uint8_t source = 1, std::string name = "Pad") {
  // Built before the return statement moves `name` away. The key contains the name, so pads with
  // different names get different device keys.
  std::string key = "045e:028e:" + name;
  return {ControllerProfile::Xbox, source, std::move(name), std::move(key)};
}

class EngineTest : public testing::Test {
 protected:
  EngineTest() {
    // The fixture keeps the sending end and passes it to the engine; the log owns the receiving
    // end. Colours therefore enter the log when the next line is added or the lines are read,
    // still in their right place.
    auto [tx, rx] = make_channel<PadCommand>();
    pad_tx = std::move(tx);
    log = std::make_unique<EngineLog>(std::move(rx));
    // With no port asked for, the engine takes "loopMIDI Port"; "Synth" is there as the port it
    // takes only when told to.
    midi = std::make_shared<test::LoggingMidi>(*log, std::vector<std::string>{"loopMIDI Port", "Synth"});
    rumble = std::make_shared<test::LoggingRumble>(*log);
    AnalyticsConfig config;
    config.host = "https://127.0.0.1";
    config.api_key = "";
    config.mapping_path = dir.path() / "mapping.json";
    config.anonymous_id = "test-id";
    analytics = Analytics::open(config);
  }

  // A new sink is made at each call, but it writes to the same log. The records are passed as
  // shared handles: the test sees the statuses the engine writes, and the engine sees the test's
  // edits of the mapping.
  EngineParts parts() {
    return {midi, test::logging_sink(*log), pad_tx, mapping, midi_status,
            pad_status, analytics, rumble};
  }

  // Runs the engine over a script on this thread; returns once it has ended.
  const std::vector<std::string>& run(const std::vector<EngineMessage>& script,
                                      std::optional<std::string> port = std::nullopt) {
    auto [tx, rx] = make_channel<EngineMessage>();
    // The whole script is queued before the engine starts, which works because engine and test
    // take turns on one thread.
    for (const auto& m : script) tx.send(m);
    // Dropping the last sender lets run_engine() end after the queued messages. With the sender
    // still alive the call would go on waiting and the test would hang.
    tx.reset();
    run_engine(std::move(rx), parts(), std::move(port));
    // The result refers to the log's own lines, so a later clear() or add() changes what the
    // caller holds.
    return log->lines();
  }

  // Gives each pending usage event as its name and its properties in compact JSON, so that an
  // expectation can compare the whole line.
  std::vector<std::string> usage_events() {
    std::vector<std::string> names;
    for (const auto& e : analytics->take_pending()) names.push_back(e.event + " " + e.properties.dump());
    return names;
  }

  TempDir dir;
  PadSender pad_tx;
  // Declared before midi and rumble, which keep a reference to it. Members are destroyed in
  // reverse order, so the log outlives both.
  std::unique_ptr<EngineLog> log;
  std::shared_ptr<test::LoggingMidi> midi;
  std::shared_ptr<test::LoggingRumble> rumble;
  std::shared_ptr<Analytics> analytics;
  Shared<Mapping> mapping = make_shared_record(test_mapping());
  Shared<MidiStatus> midi_status = make_shared_record<MidiStatus>();
  Shared<PadStatus> pad_status = make_shared_record<PadStatus>();
};

TEST_F(EngineTest, BoundButtonPlaysInOrderAndPortClosesAtTheEnd) {
  // dpad_up has no binding and triangle has one without a target. Both end after the input report,
  // and triangle's Soft rumble stays silent too, since nothing was played.
  run({pad(), press("cross"), release("cross"), press("triangle"), press("dpad_up")});
  // The port is opened before the first message is handled, so its status leads. An input is
  // reported to the page first, then sent as MIDI, and the rumble comes last.
  EXPECT_THAT(log->lines(),
              ElementsAre(R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})",
                          R"(pad-connection {"connected":true,"name":"Pad","profile":"xbox","device_key":"045e:028e:Pad"})",
                          "led 1 2 3",
                          R"(pad-input {"control":"cross","value":1.0,"pressed":true})",
                          "midi 90 3C 64", "rumble 1x35",
                          R"(pad-input {"control":"cross","value":0.0,"pressed":false})",
                          "midi 80 3C 00",
                          // a binding without target and a control without binding: input only
                          R"(pad-input {"control":"triangle","value":1.0,"pressed":true})",
                          R"(pad-input {"control":"dpad_up","value":1.0,"pressed":true})",
                          "close loopMIDI Port"));
  EXPECT_EQ(*pad_status->snapshot(), (PadStatus{true, "Pad", "xbox", "045e:028e:Pad"}));
  // The port was closed at the end, yet the record still says connected: the engine's end does not
  // rewrite it.
  EXPECT_EQ(*midi_status->snapshot(), (MidiStatus{true, "loopMIDI Port", std::nullopt}));
  // Two MIDI messages went out, but first_midi_sent is recorded for the first alone.
  EXPECT_THAT(usage_events(),
              ElementsAre(R"(controller_connected {"$set":{"controller_profile":"xbox"},"model":"Pad","profile":"xbox"})",
                          R"(midi_port_selected {"port_kind":"loopmidi"})", "first_midi_sent {}"));
}

TEST_F(EngineTest, NewPadShowsItsStatusThenRecordsUsageThenGetsItsColour) {
  // Each usage event reads the clock once: that moment goes into the log.
  auto recording = std::make_shared<bool>(false);
  // A second Analytics replaces the fixture's before the engine is built, because parts() hands
  // out whichever one is set at that time.
  AnalyticsConfig config;
  config.host = "https://127.0.0.1";
  config.api_key = "";
  config.mapping_path = dir.path() / "mapping.json";
  // The clock is called while an event is being recorded, so its line marks that moment between
  // the engine's other actions. The flag is still false during Analytics::open(), which keeps a
  // clock read there out of the log.
  config.clock = [this, recording] {
    if (*recording) log->add("usage");
    return std::chrono::sys_seconds{};
  };
  analytics = Analytics::open(config);
  *recording = true;
  run({pad()});
  // The two "usage" lines are controller_connected and midi_port_selected. A colour sent before
  // them would show above them, since the log takes in waiting pad commands before it adds a line.
  EXPECT_THAT(log->since("pad-connection"),
              ElementsAre(testing::StartsWith("pad-connection"), "usage", "usage", "led 1 2 3",
                          "close loopMIDI Port"));
}

TEST_F(EngineTest, ReleaseGoesWhereThePressFired) {
  run({pad(),
       // engaging a toggle layer while the note is held
       press("cross"), press("share"), release("share"), release("cross"), press("cross"),
       release("cross"), press("share"), press("cross")});
  // The second press of share leaves the layer again. Base has no rumble, so the change shows as
  // the page event and the colour alone, and the next cross is back on 3C.
  EXPECT_THAT(log->since(R"(pad-input {"control":"cross","value":1.0)"),
              ElementsAre(R"(pad-input {"control":"cross","value":1.0,"pressed":true})", "midi 90 3C 64",
                          "rumble 1x35",
                          R"(pad-input {"control":"share","value":1.0,"pressed":true})",
                          R"(active-layer {"layer":"layer_share"})", "led 7 8 9", "rumble 2x45",
                          R"(pad-input {"control":"share","value":0.0,"pressed":false})",
                          R"(pad-input {"control":"cross","value":0.0,"pressed":false})",
                          "midi 80 3C 00",  // the base note, not 42
                          R"(pad-input {"control":"cross","value":1.0,"pressed":true})", "midi 90 2A 64",
                          R"(pad-input {"control":"cross","value":0.0,"pressed":false})", "midi 80 2A 00",
                          R"(pad-input {"control":"share","value":1.0,"pressed":true})",
                          R"(active-layer {"layer":"base"})", "led 1 2 3",
                          R"(pad-input {"control":"cross","value":1.0,"pressed":true})", "midi 90 3C 64",
                          // still held at exit: ended before the port's reset
                          "rumble 1x35", "midi 80 3C 00", "close loopMIDI Port"));
}

TEST_F(EngineTest, UnpluggingThePadEndsItsHeldNotes) {
  // No release can arrive from a pad that is gone, so the engine has to end the note by itself.
  run({pad(), press("cross"), Disconnected{1}});
  // The off goes out before the page hears of the disconnect. It has no pad-input line, because no
  // control was really let go, and no colour follows, as there is no pad to show it.
  EXPECT_THAT(log->since(R"(pad-input {"control":"cross","value":1.0)"),
              ElementsAre(R"(pad-input {"control":"cross","value":1.0,"pressed":true})", "midi 90 3C 64",
                          "rumble 1x35", "midi 80 3C 00",
                          R"(pad-connection {"connected":false,"name":"","profile":"","device_key":""})",
                          "close loopMIDI Port"));
}

TEST_F(EngineTest, ReleaseAfterMappingEditsAndDigitalSwitchEndsTheFiredNote) {
  Engine engine(parts(), std::nullopt);
  // The lock guard is a temporary that lives to the end of the statement: it covers the whole
  // change and is free again before the next engine call, which needs the same lock.
  auto edit = [&](auto change) { change(**mapping->lock()); };
  for (const EngineMessage& m : {EngineMessage(pad()), EngineMessage(press("cross"))}) engine.handle(m);
  // Retarget cross and make it a modifier while it is held.
  edit([](Mapping& m) {
    m.bindings[0].target = note(61);
    m.modifiers.push_back({"cross", ModBehavior::Hold, "layer_l1"});
  });
  // clear() also takes in and drops pad commands that were still waiting, so an earlier colour
  // cannot turn up in the next comparison.
  log->clear();
  // The off must go to the note that was started, 60 (3C), and not to the new 61 (3D). The press
  // was not made as a modifier, so its release reports no layer change either.
  engine.handle(release("cross"));
  EXPECT_THAT(log->lines(), ElementsAre(R"(pad-input {"control":"cross","value":0.0,"pressed":false})",
                                        "midi 80 3C 00"));

  // A held stick direction, then the axis is no longer digital.
  edit([](Mapping& m) { m.digital_axes = {"left_stick_x"}; });
  // -0.6 is past the press threshold of -0.5, so left_stick_left goes down and plays note 40 (28).
  engine.handle(axis("left_stick_x", -0.6f));
  edit([](Mapping& m) { m.digital_axes.clear(); });
  log->clear();
  // The axis has lost its digital mode with the direction still held. The engine first releases
  // the direction and ends note 28, then plays the axis through its own binding, a bend at its
  // centre.
  engine.handle(axis("left_stick_x", 0.0f));
  EXPECT_THAT(log->lines(),
              ElementsAre(R"(pad-input {"control":"left_stick_x","value":0.0,"pressed":false})",
                          R"(pad-input {"control":"left_stick_left","value":0.0,"pressed":false})",
                          "midi 80 28 00", "midi E0 00 40"));
}

// A trigger playing an absolute note keeps it while a hold modifier changes the layer, as a held
// press does: it ends at rest, when the trigger plays something else, or at an edit.
TEST_F(EngineTest, AHeldAbsoluteNoteOutlivesALayerChange) {
  (**mapping->lock()).bindings.push_back({"l2_axis", "base", Behavior::Absolute, note(22), Rumble::Off});
  Engine engine(parts(), std::nullopt);
  engine.handle(pad());
  // Handles the messages and returns the MIDI lines alone, leaving out page events, colours and
  // rumble. The log is cleared but the engine is not, so a call goes on with the layer and the
  // held notes of the call before.
  auto midi_after = [&](const std::vector<EngineMessage>& messages) {
    log->clear();
    for (const auto& m : messages) engine.handle(m);
    std::vector<std::string> out;
    for (const auto& line : log->lines())
      if (line.starts_with("midi ")) out.push_back(line);
    return out;
  };
  // On layer_l1 the trigger has no binding: moving it there plays nothing and ends nothing.
  EXPECT_THAT(midi_after({axis("l2_axis", 0.75f), press("l1"), axis("l2_axis", 0.9f)}), ElementsAre("midi 90 16 5F"));
  // After l1 is let go the trigger is back on base with its note still sounding; coming to rest is
  // what ends it.
  EXPECT_THAT(midi_after({release("l1"), axis("l2_axis", 0.0f)}), ElementsAre("midi 80 16 00"));

  // Where the trigger plays another note, that note takes over at its next move.
  (**mapping->lock()).bindings.push_back({"l2_axis", "layer_l1", Behavior::Absolute, note(30), Rumble::Off});
  // The trigger sets the velocity, rounded to the nearest step: 0.75 * 127 = 95.25 gives 95 (5F),
  // and in the next check 0.8 * 127 = 101.6 gives 102 (66). Engaging l1 alone changes nothing,
  // although the trigger now has a binding there.
  EXPECT_THAT(midi_after({axis("l2_axis", 0.75f), press("l1")}), ElementsAre("midi 90 16 5F"));
  // The old note 22 (16) ends before note 30 (1E) starts, so one trigger does not hold two notes.
  EXPECT_THAT(midi_after({axis("l2_axis", 0.8f)}), ElementsAre("midi 80 16 00", "midi 90 1E 66"));
  // At rest the trigger is back on base, which names note 22, but the off goes to note 30, the one
  // that is sounding.
  EXPECT_THAT(midi_after({release("l1"), axis("l2_axis", 0.0f)}), ElementsAre("midi 80 1E 00"));

  // The page engaging a layer is a layer change too; an edit ends the note at once.
  EXPECT_THAT(midi_after({axis("l2_axis", 0.75f), SetActiveLayer{"layer_share"}}), ElementsAre("midi 90 16 5F"));
  // ResetToggles is the message these tests send after an edit. It ends the note although the
  // trigger has not moved.
  EXPECT_THAT(midi_after({ResetToggles{}}), ElementsAre("midi 80 16 00"));
  // The off has already gone out, so the trigger coming to rest must not send a second one.
  EXPECT_THAT(midi_after({axis("l2_axis", 0.0f)}), IsEmpty());
}

TEST_F(EngineTest, TogglesFlipPerLayerAndResetSendsTheOffOfWhatTheyTurnedOn) {
  Engine engine(parts(), std::nullopt);
  // circle is pressed once on base, once on layer_share, then twice on base. A press flips the
  // toggle even when no release came before it.
  for (const EngineMessage& m : std::vector<EngineMessage>{
           pad(), press("circle"), release("circle"), press("share"), press("circle"), press("share"),
           press("circle"), press("circle")})
    engine.handle(m);
  // The states are kept per layer: turning CC 21 (15) on leaves CC 20 (14) on, so the next press
  // on base sends the off, "midi B0 14 00". Rumble plays when a toggle turns on, not when it turns
  // off, and the release in between sends nothing.
  EXPECT_THAT(log->since(R"(pad-input {"control":"circle")"),
              ElementsAre(R"(pad-input {"control":"circle","value":1.0,"pressed":true})", "midi B0 14 7F",
                          R"(toggle-state {"control":"circle","layer":"base","on":true})", "rumble 3x45",
                          R"(pad-input {"control":"circle","value":0.0,"pressed":false})",
                          R"(pad-input {"control":"share","value":1.0,"pressed":true})",
                          R"(active-layer {"layer":"layer_share"})", "led 7 8 9", "rumble 2x45",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})", "midi B0 15 7F",
                          R"(toggle-state {"control":"circle","layer":"layer_share","on":true})",
                          R"(pad-input {"control":"share","value":1.0,"pressed":true})",
                          R"(active-layer {"layer":"base"})", "led 1 2 3",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})", "midi B0 14 00",
                          R"(toggle-state {"control":"circle","layer":"base","on":false})",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})", "midi B0 14 7F",
                          R"(toggle-state {"control":"circle","layer":"base","on":true})", "rumble 3x45"));

  // Only the target changes: the toggle stays on and nothing is reported.
  (**mapping->lock()).bindings[2].target = cc(30);
  log->clear();
  // The engine compares the toggles that are on with the mapping: circle on base is still a
  // toggle, so its state stays valid, and the target it was turned on with, CC 20, stays
  // remembered.
  engine.handle(ResetToggles{});
  EXPECT_THAT(log->lines(), IsEmpty());

  // Made momentary: the off goes to the target that was turned on, and the page hears it.
  (**mapping->lock()).bindings[2].behavior = Behavior::Momentary;
  // The binding now names CC 30 (1E), but the receiver was given CC 20 (14). An off sent to the
  // new target would leave the old one on.
  engine.handle(ResetToggles{});
  EXPECT_THAT(log->lines(), ElementsAre("midi B0 14 00",
                                        R"(toggle-state {"control":"circle","layer":"base","on":false})"));
  // The layer_share toggle is still on and still a toggle.
  log->clear();
  engine.handle(ResetToggles{});
  EXPECT_THAT(log->lines(), IsEmpty());
}

// The page edits the colour of the layer it has engaged: the pad shows it once, a change that
// leaves the colour as it is sends nothing, and another layer's colour is not the pad's.
TEST_F(EngineTest, ANewColourOfTheEngagedLayerReachesThePadOnce) {
  Engine engine(parts(), std::nullopt);
  engine.handle(pad());
  engine.handle(SetActiveLayer{"layer_share"});
  log->clear();
  (**mapping->lock()).layers[2].color = {70, 80, 90};
  // The engine compares the engaged layer's colour in the mapping with the one the pad last got,
  // and sends it because the two differ. The page gets no active-layer event, since the layer is
  // the same.
  engine.handle(ResetToggles{});
  EXPECT_THAT(log->lines(), ElementsAre("led 70 80 90"));
  log->clear();
  engine.handle(ResetToggles{});
  (**mapping->lock()).layers[1].color = {10, 11, 12};
  engine.handle(ResetToggles{});
  EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(EngineTest, InputOnlyWithoutOutputStillTracksLayers) {
  // Emptied before the Engine is built, because the output is looked for before the first message
  // is handled.
  midi->memory().set_ports({});
  Engine engine(parts(), std::nullopt);
  for (const EngineMessage& m : std::vector<EngineMessage>{pad(), press("circle"), press("circle"),
                                                           press("l1"), release("l1")})
    engine.handle(m);
  // The circle presses give no toggle-state and no rumble, since nothing was sent. Layers do not
  // depend on an output, so l1 still brings its event, colour and rumble.
  EXPECT_THAT(log->lines(),
              ElementsAre(testing::StartsWith(R"(engine-notice {"level":"warn","message":"MIDI output unavailable, input-only: No MIDI output ports found.)"),
                          testing::StartsWith(R"(midi-status {"connected":false,"port":null,"error":"No MIDI output ports found.)"),
                          testing::StartsWith("pad-connection"), "led 1 2 3",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})",
                          R"(pad-input {"control":"l1","value":1.0,"pressed":true})",
                          R"(active-layer {"layer":"layer_l1"})", "led 4 5 6", "rumble 1x35",
                          R"(pad-input {"control":"l1","value":0.0,"pressed":false})",
                          R"(active-layer {"layer":"base"})", "led 1 2 3"));
  // first_midi_sent is absent, and the missing port is recorded as the kind "none".
  EXPECT_THAT(usage_events(), ElementsAre(testing::StartsWith("controller_connected"),
                                          R"(midi_port_selected {"port_kind":"none"})"));

  // The presses without output did not count: the toggle turns on at the next press.
  midi->memory().set_ports({"Synth"});
  log->clear();
  engine.handle(SetMidiPort{"Synth"});
  engine.handle(press("circle"));
  // The input-only notice no longer holds: it goes.
  EXPECT_THAT(log->lines(), ElementsAre(R"(midi-status {"connected":true,"port":"Synth","error":null})",
                                        R"(engine-notice {"level":"warn","message":""})",
                                        R"(pad-input {"control":"circle","value":1.0,"pressed":true})",
                                        "midi B0 14 7F",
                                        R"(toggle-state {"control":"circle","layer":"base","on":true})",
                                        "rumble 3x45"));
}

TEST_F(EngineTest, SetMidiPortReopensAndTogglesSurvive) {
  // The last message names no port, so the engine goes back to its automatic choice and opens
  // "loopMIDI Port" again.
  auto& lines = run({pad(), press("circle"), SetMidiPort{"Synth"}, press("circle"), SetMidiPort{std::nullopt}});
  // The first seven lines are the start and the first press: port status, pad, colour, input, CC,
  // toggle state and rumble. The second press sends an off to Synth although the on went to the
  // other port, because the toggle's state belongs to the control and its layer, not to the port.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 7, lines.end()),
              ElementsAre("close loopMIDI Port", R"(midi-status {"connected":true,"port":"Synth","error":null})",
                          R"(pad-input {"control":"circle","value":1.0,"pressed":true})", "midi B0 14 00",
                          R"(toggle-state {"control":"circle","layer":"base","on":false})", "close Synth",
                          R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})",
                          "close loopMIDI Port"));
}

TEST_F(EngineTest, ALostPortIsReportedAndReopenedOnceItIsBack) {
  Engine engine(parts(), std::nullopt);
  // Time is passed to watch_output() by hand, so the test moves `now` forward instead of waiting.
  auto now = std::chrono::steady_clock::now();
  engine.handle(pad());
  engine.handle(press("cross"));
  midi->memory().lose_port("loopMIDI Port");
  // The lost port is also missing from the list, which leaves Synth as the one port the engine
  // could wrongly take.
  midi->memory().set_ports({"Synth"});
  log->clear();

  engine.handle(release("cross"));  // its off has nowhere to go
  engine.watch_output(now);
  // The quotes keep their backslashes in this raw string because the text is compared inside JSON,
  // where a quote is escaped.
  const std::string lost = R"(MIDI port \"loopMIDI Port\" was lost: the port was closed.)";
  // The lost port is closed before anything is reported, then the notice goes out, then the
  // status. The notice is an ordinary literal because its dash is written as three UTF-8 bytes,
  // whose escapes a raw string would leave as plain text.
  EXPECT_THAT(log->lines(),
              ElementsAre(R"(pad-input {"control":"cross","value":0.0,"pressed":false})", "close loopMIDI Port",
                          "engine-notice {\"level\":\"warn\",\"message\":\"MIDI output lost \xE2\x80\x94 reconnecting: " + lost +
                              R"("})",
                          R"(midi-status {"connected":false,"port":null,"error":")" + lost + R"("})"));
  EXPECT_FALSE(midi_status->snapshot()->connected);

  // Input-only until the port is back; the automatic choice does not take another port.
  log->clear();
  // Without an output a press is reported as input and goes no further: it sends no MIDI and plays
  // no rumble.
  engine.handle(press("cross"));
  engine.handle(release("cross"));
  // A full interval has passed, so the port is looked for, but only Synth is there. The failed try
  // logs nothing, which keeps a long absence from filling the page with notices.
  engine.watch_output(now += Engine::OUTPUT_CHECK);
  midi->memory().set_ports({"Synth", "loopMIDI Port"});
  // The half step is not stored in `now`, so the next full step still counts from the last real
  // try.
  engine.watch_output(now + Engine::OUTPUT_CHECK / 2);  // tried at most once per check
  EXPECT_THAT(log->lines(), ElementsAre(R"(pad-input {"control":"cross","value":1.0,"pressed":true})",
                                        R"(pad-input {"control":"cross","value":0.0,"pressed":false})"));

  engine.watch_output(now += Engine::OUTPUT_CHECK);
  engine.handle(press("cross"));
  // The reopening also withdraws the notice and may send owed offs, so the check asks for these
  // two lines among others and leaves their order open.
  EXPECT_THAT(log->lines(),
              testing::IsSupersetOf({R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})",
                                     "midi 90 3C 64"}));
  EXPECT_EQ(*midi_status->snapshot(), (MidiStatus{true, "loopMIDI Port", std::nullopt}));
  // One opening at the start and one at the port's return: Synth was not opened in between.
  EXPECT_THAT(midi->memory().opened(), testing::SizeIs(2));
}

// Notes held when the port went away, and a release in the moment before the loss was noticed:
// their offs reach the port once it is back, and the notice about the loss goes.
TEST_F(EngineTest, AReconnectedPortGetsTheOffsItMissedAndTheLostNoticeGoes) {
  (**mapping->lock()).bindings.push_back({"l2_axis", "base", Behavior::Absolute, note(22), Rumble::Off});
  Engine engine(parts(), std::nullopt);
  auto now = std::chrono::steady_clock::now();
  for (const EngineMessage& m : std::vector<EngineMessage>{pad(), press("cross"), axis("l2_axis", 0.75f), press("dpad_up")})
    engine.handle(m);
  midi->memory().lose_port("loopMIDI Port");
  // Released after the loss but before a check has noticed it. The off cannot be delivered, so the
  // engine has to keep it, together with the note the trigger still holds.
  engine.handle(release("cross"));
  engine.watch_output(now);
  log->clear();
  engine.watch_output(now += Engine::OUTPUT_CHECK);
  // The status and the withdrawn notice come first, then the owed offs for cross (3C) and the
  // trigger (16). The trigger has not moved since; its note ended with the loss.
  EXPECT_THAT(log->lines(), ElementsAre(R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})",
                                        R"(engine-notice {"level":"warn","message":""})", "midi 80 3C 00",
                                        "midi 80 16 00"));

  // Sent once; a notice that took the lost one's place stays.
  midi->memory().lose_port("loopMIDI Port");
  engine.watch_output(now += Engine::OUTPUT_CHECK);
  // This notice takes the place of the one about the loss, so the reconnect must not clear it.
  engine.handle(Notice{"SDL unavailable: no"});
  log->clear();
  engine.watch_output(now += Engine::OUTPUT_CHECK);
  // There is no empty notice this time, and the offs sent at the last reconnect are not repeated.
  EXPECT_THAT(log->lines(), ElementsAre(R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})"));

  // Offs missed by a port are not sent to another one, and wait for their own.
  engine.handle(press("cross"));
  midi->memory().lose_port("loopMIDI Port");
  // No watch_output() runs after the loss, so the switch of ports itself has to keep the off of
  // the held cross for the port that got its note-on.
  engine.handle(SetMidiPort{"Synth"});
  engine.handle(SetMidiPort{"loopMIDI Port"});
  EXPECT_THAT(log->since("close loopMIDI Port"),
              ElementsAre("close loopMIDI Port", R"(midi-status {"connected":true,"port":"Synth","error":null})",
                          "close Synth", R"(midi-status {"connected":true,"port":"loopMIDI Port","error":null})",
                          "midi 80 3C 00"));
}

TEST_F(EngineTest, AChosenPortEndsTheWaitForALostOne) {
  Engine engine(parts(), "Synth");
  const auto now = std::chrono::steady_clock::now();
  // Synth stays in the list of ports, so an engine still waiting for it could open it at any later
  // check.
  midi->memory().lose_port("Synth");
  engine.watch_output(now);
  engine.handle(SetMidiPort{"Elsewhere"});
  log->clear();
  // Four full intervals pass. An engine still waiting for Synth would reopen it here and log a
  // status, so the empty log proves that the wait ended.
  for (int i = 1; i < 5; ++i) engine.watch_output(now + i * Engine::OUTPUT_CHECK);
  EXPECT_THAT(log->lines(), IsEmpty());
  // The error is about the port that was asked for last, not about the loss before it.
  EXPECT_EQ(midi_status->snapshot()->error, not_available_message("Elsewhere"));
}

TEST_F(EngineTest, ActivePadFailoverAndFirstConnectionUsageOncePerRun) {
  // One has source 1 and Zero has source 0. The first cross comes from Zero while One is active,
  // the second from One after it has left, and the dpad_up after the last disconnect has no pad at
  // all; these three are dropped.
  run({pad(1, "One"), pad(0, "Zero"), press("cross", 0), Disconnected{1}, press("cross", 1),
       press("dpad_up", 0), Disconnected{0}, press("dpad_up", 0), pad(1, "One")});
  EXPECT_THAT(log->since("pad-connection"),
              ElementsAre(testing::HasSubstr(R"("name":"One")"), "led 1 2 3",
                          // Zero waits; its input is dropped; One leaving hands over to Zero
                          testing::HasSubstr(R"("name":"Zero")"), "led 1 2 3",
                          R"(pad-input {"control":"dpad_up","value":1.0,"pressed":true})",
                          R"(pad-connection {"connected":false,"name":"","profile":"","device_key":""})",
                          testing::HasSubstr(R"("name":"One")"), "led 1 2 3", "close loopMIDI Port"));
  EXPECT_EQ(*pad_status->snapshot(), (PadStatus{true, "One", "xbox", "045e:028e:One"}));
  // A pad becomes active three times in this run, but the connection and the port are recorded
  // once.
  EXPECT_THAT(usage_events(), ElementsAre(testing::StartsWith("controller_connected"),
                                          testing::StartsWith("midi_port_selected")));
}

TEST_F(EngineTest, DigitalStickPlaysDirectionsWithTheirOwnInput) {
  (**mapping->lock()).digital_axes = {"left_stick_x", "l2_axis"};
  // -0.3 moves the axis without reaching a direction. -0.6 presses left, and the jump to 0.6
  // releases left before it presses right, so notes 40 (28) and 41 (29) do not overlap.
  run({pad(), axis("left_stick_x", -0.3f), axis("left_stick_x", -0.6f), axis("left_stick_x", 0.6f),
       axis("l2_axis", 0.5f)});
  // The axis itself is still reported to the page, but its bend binding is silent while it is
  // digital: no E0 line appears. Right is still held when the script ends, so its off comes just
  // before the port closes.
  EXPECT_THAT(log->since(R"(pad-input {"control":"left_stick_x")"),
              ElementsAre(R"(pad-input {"control":"left_stick_x","value":-0.3,"pressed":true})",
                          R"(pad-input {"control":"left_stick_x","value":-0.6,"pressed":true})",
                          R"(pad-input {"control":"left_stick_left","value":-0.6,"pressed":true})", "midi 90 28 64",
                          R"(pad-input {"control":"left_stick_x","value":0.6,"pressed":true})",
                          R"(pad-input {"control":"left_stick_left","value":0.6,"pressed":false})", "midi 80 28 00",
                          R"(pad-input {"control":"left_stick_right","value":0.6,"pressed":true})", "midi 90 29 64",
                          // digital is for sticks only: the trigger axis plays as it is
                          R"(pad-input {"control":"l2_axis","value":0.5,"pressed":true})", "midi 80 29 00",
                          "close loopMIDI Port"));
}

TEST_F(EngineTest, SetActiveLayerAndLookupFromTheMappingOfTheMoment) {
  Engine engine(parts(), std::nullopt);
  engine.handle(pad());
  log->clear();
  // Asking again for the layer already engaged logs nothing, and the unknown name "nowhere" leads
  // back to base instead of being ignored.
  for (const EngineMessage& m : std::vector<EngineMessage>{
           SetActiveLayer{"layer_share"}, SetActiveLayer{"layer_share"}, press("square"), release("square"),
           SetActiveLayer{"nowhere"}, SetActiveLayer{"layer_l1"}})
    engine.handle(m);
  EXPECT_THAT(log->lines(),
              ElementsAre(R"(active-layer {"layer":"layer_share"})", "led 7 8 9", "rumble 2x45",
                          // square is global: played from base on any layer
                          R"(pad-input {"control":"square","value":1.0,"pressed":true})", "midi B0 05 40",
                          R"(pad-input {"control":"square","value":0.0,"pressed":false})", "midi B0 05 00",
                          R"(active-layer {"layer":"base"})", "led 1 2 3",
                          R"(active-layer {"layer":"layer_l1"})", "led 4 5 6", "rumble 1x35"));

  // Removing the engaged modifier: the next press already plays from base, the layer shown
  // changes only at the next engagement.
  engine.handle(SetActiveLayer{"layer_share"});
  (**mapping->lock()).modifiers.pop_back();
  log->clear();
  engine.handle(press("cross"));
  // The page and the pad still showed layer_share, so asking for base is a real change here and
  // sends both the event and the colour.
  engine.handle(SetActiveLayer{"base"});
  EXPECT_THAT(log->lines(), ElementsAre(R"(pad-input {"control":"cross","value":1.0,"pressed":true})",
                                        "midi 90 3C 64", "rumble 1x35", R"(active-layer {"layer":"base"})",
                                        "led 1 2 3"));
}

TEST_F(EngineTest, NoticesRawReportsAndAPoisonedMappingKeepTheEngineRunning) {
  // A poisoned record stands for one whose content can no longer be relied on; the engine has to
  // go on without the mapping.
  mapping->poison();
  rumble->refuse = true;
  run({Raw{"b0", "A", 1.0f, true}, Notice{"SDL unavailable: no"}, pad(), press("cross"), press("share"),
       SetActiveLayer{"x"}, ResetToggles{}});
  // The presses are reported but find no binding and no modifier, and the layer and toggle
  // messages leave no line. The pad gets a colour other than the mapping's 1 2 3, so it is not
  // left without one.
  EXPECT_THAT(log->since("pad-raw"),
              ElementsAre(R"(pad-raw {"code":"b0","label":"A","value":1.0,"pressed":true})",
                          R"(engine-notice {"level":"warn","message":"SDL unavailable: no"})",
                          testing::StartsWith("pad-connection"), "led 22 209 166",
                          R"(pad-input {"control":"cross","value":1.0,"pressed":true})",
                          R"(pad-input {"control":"share","value":1.0,"pressed":true})", "close loopMIDI Port"));
}

TEST_F(EngineTest, NeverHoldsARecordLockWhileItSendsEmitsOrPlays) {
  std::vector<std::string> held;
  std::vector<std::thread> takers;  // joined at the end, when every lock is free again
  // Tells whether another thread can take the record's lock at this moment.
  auto free_now = [&takers](auto& record) {
    // Another thread tries the lock; the engine thread is blocked here, so a lock it holds
    // would never come free. The bound is generous: under wine a thread can take long to start.
    auto done = std::make_shared<std::promise<void>>();
    auto taken = done->get_future();
    takers.emplace_back([record, done] {
      // The returned guard is dropped at the end of the statement, so the lock is taken and given
      // back at once.
      record->lock();
      done->set_value();
    });
    return taken.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  };
  // The log calls the probe before it stores a line, on the engine's thread and in the middle of
  // its action. Colours enter the log without a probe of their own, so they are covered by the
  // lines around them.
  log->probe = [&](const std::string& line) {
    if (!free_now(mapping)) held.push_back("mapping: " + line);
    if (!free_now(midi_status)) held.push_back("midi status: " + line);
    if (!free_now(pad_status)) held.push_back("pad status: " + line);
  };
  (**mapping->lock()).digital_axes = {"left_stick_x"};
  // The script passes through many kinds of action: notes, a toggle, layers, a stick direction, a
  // port change, a raw report and a disconnect. An action missing here is not checked for held
  // locks.
  run({pad(), press("cross"), press("share"), release("cross"), press("circle"), press("l1"),
       axis("left_stick_x", -0.7f), SetActiveLayer{"base"}, SetMidiPort{"Synth"}, ResetToggles{},
       Raw{"b1", "B", 0.0f, false}, Disconnected{1}});
  // Destroying a thread that has not been joined would end the program, so this must happen even
  // when a probe failed.
  for (auto& taker : takers) taker.join();
  EXPECT_THAT(held, IsEmpty());
  // Guards against an empty success: with few lines the probe would have run too rarely to prove
  // anything.
  EXPECT_GT(log->lines().size(), 20u);
}

TEST_F(EngineTest, StopEndsTheEngineWhileSendersRemain) {
  auto [tx, rx] = make_channel<EngineMessage>();
  auto parts_copy = parts();
  // The receiver can be moved but not copied into the thread, and the lambda is mutable so that it
  // can move it on into run_engine().
  std::thread engine([rx = std::move(rx), parts_copy]() mutable {
    run_engine(std::move(rx), std::move(parts_copy), std::nullopt);
  });
  tx.send(pad());
  tx.send(Stop{});
  // `tx` is still alive here, so the engine cannot have ended through a closed channel: the join
  // returns because of Stop.
  engine.join();
  // Stop takes the same way out as a closed channel as far as the port goes: it is closed before
  // the engine returns.
  EXPECT_EQ(midi->memory().closed(), std::vector<std::string>{"loopMIDI Port"});
  // The receiver ended with the engine, so a late message is refused instead of waiting in a queue
  // nobody reads.
  EXPECT_FALSE(tx.send(press("cross")));
}

}  // namespace
}  // namespace trovix
