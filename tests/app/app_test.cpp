// The real program as a user meets it: its own window driven through WebKitWebDriver, a
// scripted PS5-like pad inside it, and a JACK MIDI reader standing in for the DAW. Each
// scenario starts from a fresh configuration folder and keeps a screenshot of its last state
// in the build's artifacts.
//
// Clicks are real pointer actions at positions the page measures (this driver's own element
// commands misplace elements under the page's CSS zoom); typing is real key actions. Where the
// driver cannot synthesize an input, the DOM event is dispatched from script instead: choosing
// an option of a <select> (set its value, then "change").

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "core/files.h"
#include "mapping/storage.h"
#include "support/app_session.h"
#include "support/app_failure.h"  // last: Xlib
#include "support/x11_window.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

const std::string SHOTS = ARTIFACTS_DIR "/app";

// A message that makes a sound: a note on with a velocity.
bool sounds(const Bytes& message) { return message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[2] > 0; }

// The notes (channel, number) that `heard` leaves sounding.
std::set<std::pair<int, int>> left_sounding(const std::vector<Bytes>& heard) {
  std::set<std::pair<int, int>> sounding;
  for (const Bytes& m : heard) {
    if (m.size() != 3) continue;
    const int kind = m[0] & 0xF0;
    if (sounds(m)) sounding.insert({m[0] & 0x0F, m[1]});
    if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) sounding.erase({m[0] & 0x0F, m[1]});
  }
  return sounding;
}

// Plays `control`'s note on the south button: on when pressed, off when released, and nothing
// sounding before it (a pad that connects reports every control at rest first).
void expect_south_plays(AppMachine& machine, AppRun& app, const std::pair<Bytes, Bytes>& note) {
  ASSERT_FALSE(note.first.empty());
  app.pad().send("button south 1");
  for (const Bytes& earlier : machine.midi_until(note.first)) EXPECT_FALSE(sounds(earlier));
  app.pad().send("button south 0");
  EXPECT_EQ(machine.next_midi(), note.second);
}

std::string mapping_text(const Mapping& mapping) { return to_pretty_json(mapping_to_json(mapping)); }

// The note a control of the base layer plays, on and off.
std::pair<Bytes, Bytes> note_of(const Mapping& mapping, std::string_view control) {
  const Binding* binding = mapping.find_binding(control, BASE_LAYER);
  const RawTarget* note = binding ? raw_target(binding->target) : nullptr;
  if (!note || note->kind != TargetKind::Note) return {};
  const auto channel = static_cast<unsigned char>(note->channel & 0x0F);
  return {{static_cast<unsigned char>(0x90 | channel), note->number, note->on_value},
          {static_cast<unsigned char>(0x80 | channel), note->number, 0}};
}

// Waits until `file` reads as `expected`, or fails showing what it holds.
template <class T, class Read>
void expect_file(const fs::path& file, const T& expected, Read read, const std::string& step) {
  try {
    wait_until([&] { return read() == expected; }, step, 15s);
  } catch (const WebDriverError&) {
    ADD_FAILURE() << step << ": " << file << " holds\n" << read_file(file).value_or("(nothing)");
  }
}

// Waits until the element matching `css` has the keyboard focus.
void wait_for_focus(WebDriver& page, const std::string& css) {
  wait_until([&] { return page.script("return document.activeElement.matches(arguments[0])", Json::array({css})) == true; },
             css + " to take the focus");
}

class App : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine.ready()) << "no virtual display, JACK server or MIDI reader"; }

  // For a failing scenario, also one that failed while the program started.
  void TearDown() override {
    if (HasFailure())
      report_app_failure(machine, SHOTS + "/failed_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // A start with the page's storage fresh shows what's new once; the user closes it.
  AppRun& start(bool first = true) {
    run.reset();
    run = std::make_unique<AppRun>(machine, TROVIX_APP);
    run->wait_for_page();
    run->wait_for_midi_output();
    (void)run->pad();
    if (first) {
      WebDriver& page = run->page();
      page.wait_for("[role=\"dialog\"][aria-label=\"What's new in Trovix\"]");
      page.click(page.wait_for("[aria-label=\"What's new in Trovix\"] button.primary"));
      wait_until([&] { return page.script("return !document.querySelector('[role=\"dialog\"]')") == true; },
                 "what's new to close");
    }
    return *run;
  }

  fs::path file(const char* name) const { return machine.config() / name; }

  AppMachine machine;
  std::unique_ptr<AppRun> run;
};

TEST_F(App, FirstStartDrawsThePadWritesTheMidiNotesFilesAndPlaysTheSouthButton) {
  AppRun& app = start();
  EXPECT_EQ(read_file(file("mapping.json")).value_or(""), mapping_text(midi_notes_mapping()));
  EXPECT_EQ(load_user_presets(file("mapping.json")), (UserPresets{{}, "MIDI Notes"}));

  const auto [on, off] = note_of(midi_notes_mapping(), "cross");
  ASSERT_FALSE(on.empty());
  app.pad().send("button south 1");
  for (const Bytes& earlier : machine.midi_until(on)) EXPECT_FALSE(sounds(earlier));
  // Its zone on the drawing lights, and the readout names it, lit.
  app.page().wait_for("[data-zone=\"cross\"].active");
  app.page().wait_for("[data-control=\"cross\"] .name.live");
  app.screenshot(SHOTS + "/first_start.png");
  app.screenshot(SHOTS + "/first_start_readout.png", "footer [data-control]");

  app.pad().send("button south 0");
  EXPECT_EQ(machine.next_midi(), off);
  wait_until(
      [&] { return app.page().script("return !document.querySelector('.name.live, [data-zone].active')") == true; },
      "the zone and the readout to go dark");
  app.close();
}

// The page's own process dies (a crash in the web engine): the window loads the page again and
// the pad goes on playing. The driver's session ends with that process, so the check is the
// program's output, the new process and the MIDI.
TEST_F(App, APageWhoseProcessCrashesIsLoadedAgainAndThePadPlaysOn) {
  AppRun& app = start();
  const auto page_process = [&] {
    for (int pid : process_tree(app.program_pid()))
      if (proc_text(pid, "cmdline").find("WebKitWebProcess") != std::string::npos) return pid;
    return 0;
  };
  const int crashed = page_process();
  ASSERT_GT(crashed, 0) << "no web process under the program";
  ASSERT_EQ(::kill(crashed, SIGKILL), 0);
  wait_until([&] { return app.log().find("the page's process crashed: loading the page again") != std::string::npos; },
             "the program to notice the crash");
  wait_until([&] { return page_process() != 0 && page_process() != crashed; }, "a new page process");

  const auto [on, off] = note_of(midi_notes_mapping(), "cross");
  app.pad().send("button south 1");
  machine.midi_until(on);
  app.pad().send("button south 0");
  EXPECT_EQ(machine.next_midi(), off);

  // Closed as a user closes it, the window manager's way: the program ends as usual.
  Display* display = XOpenDisplay(machine.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window window = find_top_level(display, "Trovix");
  if (window) ask_to_close(display, window);
  XCloseDisplay(display);
  ASSERT_NE(window, 0u) << "no window titled Trovix";
  wait_until([&] { return !app_session_detail::alive(app.program_pid()); }, "the program to end", 30s);
}

// The preset menu, as a user clicks through it.
class PresetMenu {
 public:
  explicit PresetMenu(WebDriver& page) : page_(page) {}

  // Opens the menu unless it is open; a menu still closing is let go first.
  void open() {
    std::string state;
    wait_until(
        [&] {
          state = page_.script("return document.querySelector('.zq-preset-drop')?.dataset.state ?? 'gone'");
          return state != "closed";
        },
        "the preset menu to finish closing");
    if (state == "open") return;
    page_.click(page_.wait_for(".zq-preset-trigger"));
    page_.wait_for(".zq-preset-drop[data-state=\"open\"]");
  }
  void save_as(const std::string& name) {
    open();
    page_.click(page_.wait_for(".zq-preset-drop .add"));
    page_.click(page_.wait_for("[aria-label=\"Preset name\"]"));
    page_.type(name);
    page_.click(page_.wait_for(".zq-preset-drop .save-button:not([disabled])"));
    wait_closed();
  }
  void load(const std::string& name) {
    open();
    page_.click(row_part(name, ".name"));
    wait_closed();
  }
  void rename(const std::string& name, const std::string& new_name) {
    choose(name, "Rename…");
    const std::string field = "[aria-label=\"New name for " + name + "\"]";
    page_.wait_for(field);
    wait_for_focus(page_, field);
    page_.select_all();
    page_.type(new_name + "\uE007");  // Enter
  }
  void remove(const std::string& name) { choose(name, "Remove…"); }

  // The trigger's text: the current preset.
  std::string current() {
    return page_.script("return document.querySelector('.zq-preset-trigger .current').textContent").get<std::string>();
  }

 private:
  // Saving and loading close the menu once the back end has answered.
  void wait_closed() {
    wait_until([&] { return page_.script("return !document.querySelector('.zq-preset-drop[data-state=\"open\"]')") == true; },
               "the preset menu to close");
  }

  // A part of the row that shows `name`.
  Json row_part(const std::string& name, const std::string& css) {
    Json found;
    wait_until(
        [&] {
          found = page_.script(
              "for (const row of document.querySelectorAll('.zq-preset-drop .row')) {"
              "  const text = row.querySelector('.text');"
              "  if (text && text.textContent === arguments[0]) return row.querySelector(arguments[1]);"
              "}"
              "return null;",
              Json::array({name, css}));
          return !found.is_null();
        },
        "the preset row " + name);
    return found;
  }

  // An item of the row's options menu.
  void choose(const std::string& name, const std::string& item) {
    open();
    page_.click(row_part(name, ".zq-gear"));
    Json found;
    wait_until(
        [&] {
          found = page_.script(
              "return [...document.querySelectorAll('.zq-ctx .zq-ctx-item')]"
              "  .find((e) => e.textContent.trim() === arguments[0]) ?? null;",
              Json::array({item}));
          return !found.is_null();
        },
        "the menu item " + item);
    page_.click(found);
  }

  WebDriver& page_;
};

// The top-level windows titled Trovix on the machine's display.
int trovix_windows(const AppMachine& machine) {
  Display* display = XOpenDisplay(machine.display().c_str());
  if (!display) return -1;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  int found = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      found += std::string_view(name) == "Trovix";
      XFree(name);
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return found;
}

// One copy at a time: a second start asks the running copy to bring its window to the front
// and ends; the running copy keeps its one window and plays on.
TEST_F(App, ASecondStartEndsAndTheRunningCopyPlaysOn) {
  AppRun& app = start();
  ASSERT_EQ(trovix_windows(machine), 1);
  const fs::path said = machine.home() / "second_start.log";
  ChildProcess second({TROVIX_APP}, ChildOptions()
                                        .env(app_session_detail::user_environment(machine.display(), machine.home()))
                                        .out(Redirect::to_file(said))
                                        .err(Redirect::to_stdout()));
  ASSERT_TRUE(second.started());
  const auto ended = second.wait_for(60s);
  ASSERT_TRUE(ended.has_value()) << "the second start still runs";
  EXPECT_TRUE(ended->success()) << read_file(said).value_or("");
  EXPECT_NE(read_file(said).value_or("").find("already running"), std::string::npos) << read_file(said).value_or("");
  EXPECT_NE(app.log().find("another start of Trovix: showing the window"), std::string::npos) << app.log();
  EXPECT_EQ(trovix_windows(machine), 1);
  expect_south_plays(machine, app, note_of(midi_notes_mapping(), "cross"));
  app.close();
}

TEST_F(App, PresetsSaveLoadRenameAndRemoveThroughTheMenu) {
  AppRun& app = start();
  PresetMenu menu(app.page());
  const fs::path mapping = file("mapping.json");
  const auto presets = [&] { return load_user_presets(mapping); };
  const auto mapping_file = [&] { return read_file(mapping).value_or(""); };
  const Mapping notes = midi_notes_mapping();

  menu.save_as("Stage Set");
  expect_file(file("presets.json"), UserPresets{{{"Stage Set", notes}}, "Stage Set"}, presets, "save as");

  menu.load("MIDI Drums");
  expect_file(file("presets.json"), UserPresets{{{"Stage Set", notes}}, "MIDI Drums"}, presets, "load a built-in");
  expect_file(mapping, mapping_text(midi_drums_mapping()), mapping_file, "the built-in in mapping.json");
  EXPECT_EQ(menu.current(), "MIDI Drums");

  menu.load("Stage Set");
  expect_file(file("presets.json"), UserPresets{{{"Stage Set", notes}}, "Stage Set"}, presets, "load it back");
  expect_file(mapping, mapping_text(notes), mapping_file, "the saved preset in mapping.json");

  menu.rename("Stage Set", "Live Set");
  expect_file(file("presets.json"), UserPresets{{{"Live Set", notes}}, "Live Set"}, presets, "rename");
  wait_until([&] { return menu.current() == "Live Set"; }, "the trigger to show the new name");

  menu.remove("Live Set");
  expect_file(file("presets.json"), UserPresets{{}, std::nullopt}, presets, "remove");
  menu.open();
  app.screenshot(SHOTS + "/presets.png");
  app.close();
}

TEST_F(App, SettingsChooseTheMidiPortWhichIsSavedAndConnected) {
  // A second reader whose name the automatic choice passes over.
  JackMidiReader daw("daw", "in");
  const std::string port = "daw:in";
  AppRun& app = start();

  app.page().click(app.page().wait_for("[aria-label=\"Settings\"]"));
  const Json select = app.page().wait_for("select[aria-label=\"MIDI output port\"]");
  wait_until(
      [&] {
        return app.page().script("return [...arguments[0].options].some((o) => o.value === arguments[1])",
                                 Json::array({select, port})) == true;
      },
      "the port list to offer " + port);
  // Choosing an option: the driver's click does not reach <select>'s pop-up menu here.
  app.page().script(
      "arguments[0].value = arguments[1];"
      "arguments[0].dispatchEvent(new Event('change', {bubbles: true}));",
      Json::array({select, port}));

  expect_file(file("settings.json"), std::optional<std::string>(port),
              [&] { return load_settings(file("mapping.json")).midi_port; }, "settings.json names the port");
  wait_until(
      [&] {
        return app.page().script("return document.querySelector('.status.live')?.textContent.trim() ?? ''") ==
               "Connected to " + port;
      },
      "the status to read Connected to " + port);

  // The sound goes to the chosen port now, once JACK has connected the program to it.
  wait_until([&] { return jack_port_has_connection(port); }, "JACK to connect the program to " + port);
  // A press held until its note arrives: the controller polls, and a press released before
  // the next poll is never seen.
  const auto [on, off] = note_of(midi_notes_mapping(), "cross");
  app.pad().send("button south 1");
  std::optional<JackMidiReader::Arrival> arrival;
  while ((arrival = daw.next(15s)) && arrival->bytes != on) {
  }
  EXPECT_TRUE(arrival) << "the note never reached " << port;
  app.pad().send("button south 0");
  while ((arrival = daw.next(15s)) && arrival->bytes != off) {
  }
  EXPECT_TRUE(arrival) << "the note's end never reached " << port;
  app.screenshot(SHOTS + "/settings.png");
  app.close();
}

TEST_F(App, MidiComesBackAfterTheDawRestartsOrJackDiesAndAStoppedJackHoldsNothingUp) {
  AppRun& app = start();
  WebDriver& page = app.page();
  const auto [on, off] = note_of(midi_notes_mapping(), "cross");
  const std::string port = "reader:loopMIDI Port";
  auto play = [&] {
    app.pad().send("button south 1");
    machine.midi_until(on, 30s);
    app.pad().send("button south 0");
    machine.midi_until(off, 30s);
  };
  auto status_reads = [&](const std::string& status, const std::string& hint) {
    wait_until(
        [&] {
          return page.script("return document.querySelector('[role=\"dialog\"] .status')?.textContent.trim() ?? ''") == status &&
                 page.script("return document.querySelector('.midi-hint')?.textContent ?? ''")
                         .get<std::string>()
                         .find(hint) != std::string::npos;
        },
        "Settings to read " + status + " " + hint, 30s);
  };
  play();
  page.click(page.wait_for("[aria-label=\"Settings\"]"));
  status_reads("Connected to " + port, "");

  // The DAW quits and starts again.
  machine.drop_reader();
  status_reads("Not sending MIDI", "MIDI port \"" + port + "\" was lost: the port was closed.");
  EXPECT_EQ(page.script("return document.querySelector('.notice')?.textContent.trim() ?? ''"),
            "MIDI output lost \u2014 reconnecting: MIDI port \"" + port + "\" was lost: the port was closed.");
  machine.start_reader();
  status_reads("Connected to " + port, "");
  play();

  // JACK stops answering: the window does not wait for it, not even for the port list.
  machine.jack().pause();
  status_reads("Not sending MIDI", "was lost: the JACK server does not answer.");
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(page.async_script("const done = arguments[0];"
                                "window.__TROVIX__.invoke('list_midi_ports').then((p) => done(p.length === 0));") ==
              true);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
  machine.jack().resume();
  status_reads("Connected to " + port, "");
  play();

  // JACK dies; the program waits for it and picks up a new one.
  machine.jack().crash();
  machine.drop_reader(true);
  status_reads("Not sending MIDI", "was lost: the JACK server stopped.");
  JackServer again;
  ASSERT_TRUE(again.ready());
  machine.start_reader();
  status_reads("Connected to " + port, "");
  play();
  app.screenshot(SHOTS + "/midi_back.png");

  // It dies again; choosing a port, then closing the window, go on without it.
  again.crash();
  machine.drop_reader(true);
  page.script(
      "const select = document.querySelector('select[aria-label=\"MIDI output port\"]');"
      "select.value = '';"
      "select.dispatchEvent(new Event('change', {bubbles: true}));");
  status_reads("Not sending MIDI", "");
  EXPECT_TRUE(app_session_detail::alive(app.program_pid()));
  app.close();
}

TEST_F(App, ACorruptPresetsFileIsKeptAsideAndTheRestIsUntouched) {
  // What an earlier run left, with presets.json damaged.
  const Mapping drums = midi_drums_mapping();
  Settings settings;
  settings.midi_port = "reader:loopMIDI Port";
  ASSERT_TRUE(save_mapping(file("mapping.json"), drums));
  ASSERT_TRUE(save_settings(file("mapping.json"), settings));
  const std::string damaged = "{\"presets\": {\"Half";
  ASSERT_TRUE(write_file_atomic(file("presets.json"), damaged));
  const std::string mapping_before = read_file(file("mapping.json")).value_or("");
  const std::string settings_before = read_file(file("settings.json")).value_or("");

  AppRun& app = start();
  PresetMenu menu(app.page());
  // The page works: the built-ins are listed and the pad plays the saved mapping.
  menu.open();
  app.page().wait_for(".zq-preset-drop .row");
  expect_south_plays(machine, app, note_of(drums, "cross"));

  // Saving a preset replaces the damaged file and keeps it aside.
  menu.save_as("Rescued");
  expect_file(file("presets.json"), UserPresets{{{"Rescued", drums}}, "Rescued"},
              [&] { return load_user_presets(file("mapping.json")); }, "the new presets.json");
  EXPECT_EQ(read_file(file("presets.json.bad")).value_or(""), damaged);
  EXPECT_EQ(read_file(file("mapping.json")).value_or(""), mapping_before);
  EXPECT_EQ(read_file(file("settings.json")).value_or(""), settings_before);
  menu.open();
  app.screenshot(SHOTS + "/damage.png");
  app.close();
}

// The message a pressed or released button sends for a note or CC target.
Bytes message_of(const RawTarget& t, bool pressed) {
  const auto channel = static_cast<unsigned char>(t.channel & 0x0F);
  if (t.kind == TargetKind::Note)
    return pressed ? Bytes{static_cast<unsigned char>(0x90 | channel), t.number, t.on_value}
                   : Bytes{static_cast<unsigned char>(0x80 | channel), t.number, 0};
  return {static_cast<unsigned char>(0xB0 | channel), t.number, static_cast<unsigned char>(pressed ? t.on_value : 0)};
}

// The target of `control` on `layer` in mapping.json, or none.
std::optional<RawTarget> target_on_disk(const fs::path& mapping_path, std::string_view control,
                                        std::string_view layer = BASE_LAYER) {
  const Mapping mapping = load_mapping(mapping_path);
  const Binding* binding = mapping.find_binding(control, layer);
  const RawTarget* target = binding ? raw_target(binding->target) : nullptr;
  return target ? std::optional<RawTarget>(*target) : std::nullopt;
}

// The editors, as a user works them.
class Editors {
 public:
  explicit Editors(WebDriver& page) : page_(page) {}

  // Selects a control by its zone on the drawing; its editor opens.
  void select(const std::string& control) {
    page_.click(page_.wait_for("[data-zone=\"" + control + "\"]"));
    page_.wait_for("[role=\"dialog\"][data-control=\"" + control + "\"]");
  }
  // The button `text` of the row of choices labelled `group`.
  void choose(const std::string& group, const std::string& text) {
    Json found;
    wait_until(
        [&] {
          found = page_.script(
              "return [...document.querySelectorAll('[role=\"group\"][aria-label=\"' + arguments[0] + '\"] button')]"
              "  .find((b) => b.textContent.trim() === arguments[1]) ?? null;",
              Json::array({group, text}));
          return !found.is_null();
        },
        "the choice " + text + " of " + group);
    page_.click(found);
  }
  // Types a number into the stepper labelled `label` and leaves the field (which commits it).
  void enter(const std::string& label, const std::string& value) {
    const std::string css = "input[aria-label=\"" + label + "\"]";
    page_.click(page_.wait_for(css));
    wait_for_focus(page_, css);
    page_.select_all();
    page_.type(value + "\uE004");  // Tab
  }

 private:
  WebDriver& page_;
};

TEST_F(App, EditingTheSouthButtonToCc20SendsItKeepsItOnDiskAndAfterARestart) {
  AppRun& app = start();
  Editors editors(app.page());
  editors.select("cross");
  editors.choose("Type", "CC");
  editors.enter("NUMBER", "20");
  editors.enter("VALUE", "100");
  const fs::path mapping = file("mapping.json");
  using Fields = std::tuple<TargetKind, int, int, int>;  // kind, channel, number, value
  const auto edited = [&] {
    const auto t = target_on_disk(mapping, "cross");
    return t ? Fields{t->kind, t->channel, t->number, t->on_value} : Fields{TargetKind::Note, -1, -1, -1};
  };
  const Fields cc20{TargetKind::Cc, 0, 20, 100};
  expect_file(mapping, cc20, edited, "the binding in mapping.json");

  const Bytes cc_on{0xB0, 0x14, 0x64}, cc_off{0xB0, 0x14, 0x00};
  app.pad().send("button south 1");
  for (const Bytes& earlier : machine.midi_until(cc_on)) EXPECT_FALSE(sounds(earlier));
  app.pad().send("button south 0");
  EXPECT_EQ(machine.next_midi(), cc_off);
  app.screenshot(SHOTS + "/editing.png");
  app.screenshot(SHOTS + "/editing_editor.png", "[role=\"dialog\"][data-control=\"cross\"]");

  // A restart keeps it.
  run->close();
  AppRun& again = start(false);
  EXPECT_EQ(edited(), cc20);
  again.pad().send("button south 1");
  for (const Bytes& earlier : machine.midi_until(cc_on)) EXPECT_FALSE(sounds(earlier));
  again.pad().send("button south 0");
  EXPECT_EQ(machine.next_midi(), cc_off);
  again.close();
}

TEST_F(App, ALayerEngagedFromThePadShowsItsColourLightsThePadAndPlaysItsBinding) {
  AppRun& app = start();
  WebDriver& page = app.page();
  Editors editors(page);
  const fs::path mapping = file("mapping.json");
  const Color base_colour = load_mapping(mapping).layers.at(0).color;

  editors.select("l1");
  editors.choose("Make this a modifier", "Hold");
  std::string layer;
  wait_until(
      [&] {
        for (const Modifier& m : load_mapping(mapping).modifiers)
          if (m.control == "l1" && m.behavior == ModBehavior::Hold) layer = m.layer;
        return !layer.empty();
      },
      "L1 to be a modifier in mapping.json");
  // The colour picker's own dialog is outside the page: its input event is dispatched from script.
  const Json picker = page.wait_for("input[aria-label=\"Layer color\"]");
  page.script("arguments[0].value = '#ff3366'; arguments[0].dispatchEvent(new Event('input', {bubbles: true}));",
              Json::array({picker}));
  const Color colour{255, 51, 102};
  wait_until(
      [&] {
        for (const Layer& l : load_mapping(mapping).layers)
          if (l.id == layer) return l.color == colour;
        return false;
      },
      "the layer's colour in mapping.json");
  const auto layer_target = target_on_disk(mapping, "cross", layer);
  ASSERT_TRUE(layer_target) << "no binding for cross on " << layer;

  // Engaged by holding L1 on the pad.
  std::vector<Bytes> heard;
  app.pad().send("button leftshoulder 1");
  std::string led;
  try {
    wait_until([&] { return (led = app.pad().send("led", true)) == "led 255 51 102"; }, "the light bar");
  } catch (const WebDriverError&) {
    FAIL() << "the pad's light bar did not turn the layer's colour: " << led;
  }
  wait_until(
      [&] {
        return page.script(
                   "const bar = document.querySelector('[data-lightbar]');"
                   "if (!bar) return null;"
                   "const probe = document.createElement('i');"
                   "probe.style.color = getComputedStyle(bar).getPropertyValue('--bar').trim();"
                   "document.body.append(probe);"
                   "const seen = getComputedStyle(probe).color;"
                   "probe.remove();"
                   "return seen;") == "rgb(255, 51, 102)";
      },
      "the drawing's light bar to show the layer's colour");
  app.pad().send("button south 1");
  for (Bytes& earlier : machine.midi_until(message_of(*layer_target, true))) heard.push_back(std::move(earlier));
  heard.push_back(message_of(*layer_target, true));
  app.screenshot(SHOTS + "/layers.png");
  app.screenshot(SHOTS + "/layers_pad.png", "[aria-label=\"Controller\"]");
  app.pad().send("button south 0");
  heard.push_back(machine.next_midi());
  EXPECT_EQ(heard.back(), message_of(*layer_target, false));

  // Released: back to base, the pad's light bar too, and no note left sounding.
  app.pad().send("button leftshoulder 0");
  const std::string base_led = "led " + std::to_string(base_colour[0]) + " " + std::to_string(base_colour[1]) + " " +
                               std::to_string(base_colour[2]);
  wait_until([&] { return app.pad().send("led", true) == base_led; }, "the pad's light bar to return to base");
  wait_until(
      [&] {
        return page.script("return document.querySelector('.pill[aria-pressed=\"true\"]')?.textContent.trim() ?? ''") ==
               "BASE";
      },
      "the layer bar to show BASE");
  for (Bytes& later : machine.drain_midi()) heard.push_back(std::move(later));
  EXPECT_TRUE(left_sounding(heard).empty()) << left_sounding(heard).size() << " notes left on";
  app.close();
}

TEST_F(App, GyroYAssignedInTheMotionEditorSendsCc17) {
  AppRun& app = start();
  WebDriver& page = app.page();
  page.click(page.wait_for("[data-gyro]"));
  page.click(page.wait_for("[data-axis=\"gyro_y\"] .chip"));
  const fs::path mapping = file("mapping.json");
  std::optional<RawTarget> target;
  wait_until([&] { return (target = target_on_disk(mapping, "gyro_y")).has_value(); }, "gyro_y in mapping.json");
  EXPECT_EQ(target->kind, TargetKind::Cc);
  EXPECT_EQ(target->number, 17);

  // Turning the pad one way, then the other: CC 17 follows.
  std::set<int> values;
  for (const float rate : {-4.0f, -1.0f, 1.0f, 4.0f}) {
    std::ostringstream command;
    command << "sensor gyro 0 " << rate << " 0";
    app.pad().send(command.str());
    std::optional<JackMidiReader::Arrival> arrival;
    while ((arrival = machine.reader().next(15s)) &&
           !(arrival->bytes.size() == 3 && arrival->bytes[0] == 0xB0 && arrival->bytes[1] == 17)) {
    }
    ASSERT_TRUE(arrival) << "no CC 17 after a gyro rate of " << rate;
    values.insert(arrival->bytes[2]);
  }
  EXPECT_GE(values.size(), 3u) << "CC 17 did not follow the gyro";
  page.wait_for("[data-axis=\"gyro_y\"] .chip.assigned");
  app.screenshot(SHOTS + "/motion.png");
  app.pad().send("sensor gyro 0 0 0");
  app.close();
}

// Notes that end where they began: absolute notes on the triggers while their binding, layer
// or preset changes, a stick direction made analog while held, and a pad unplugged mid-note.
class HeldNotes : public App {
 protected:
  static constexpr unsigned char NOTE = 91;

  // An absolute note on each trigger's pressure (the right one on channel 3), a CC on L2's
  // pressure on L1's layer (no longer global), and a note on the left stick's left direction.
  static Mapping mapping() {
    Mapping m = midi_notes_mapping();
    m.add_modifier("l1", ModBehavior::Hold);
    m.set_global_control("l2_axis", false);
    m.set_axis_digital("left_stick_x", true);
    m.upsert_binding({"l2_axis", "base", Behavior::Absolute, RawTarget{0, TargetKind::Note, NOTE, 100, 0, 127}, Rumble::Off});
    m.upsert_binding({"r2_axis", "base", Behavior::Absolute, RawTarget{2, TargetKind::Note, NOTE, 100, 0, 127}, Rumble::Off});
    m.upsert_binding({"l2_axis", "layer_l1", Behavior::Absolute, RawTarget{0, TargetKind::Cc, 32, 100, 0, 127}, Rumble::Off});
    m.upsert_binding({"left_stick_left", "base", Behavior::Momentary, RawTarget{0, TargetKind::Note, 40, 100, 0, 127}, Rumble::Off});
    return m;
  }

  AppRun& start_held() {
    EXPECT_TRUE(save_mapping(file("mapping.json"), mapping()));
    return start();
  }

  // Reads until a message `match` takes arrives, keeping all it read.
  void hear(const std::function<bool(const Bytes&)>& match, const std::string& what) {
    for (;;) {
      auto arrival = machine.reader().next(15s);
      ASSERT_TRUE(arrival) << what << " never arrived; heard " << heard_text();
      heard.push_back(arrival->bytes);
      if (match(arrival->bytes)) return;
    }
  }
  void hear(const Bytes& message) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", message[0], message[1], message[2]);
    hear([&](const Bytes& m) { return m == message; }, text);
  }
  void hear_on(unsigned char status, unsigned char note) {
    hear([&](const Bytes& m) { return m.size() == 3 && m[0] == status && m[1] == note && m[2] > 0; }, "a note on");
  }

  std::string heard_text() const {
    std::string text;
    for (const Bytes& m : heard) {
      char part[16];
      std::snprintf(part, sizeof part, "%02X %02X %02X, ", m.size() > 0 ? m[0] : 0, m.size() > 1 ? m[1] : 0,
                    m.size() > 2 ? m[2] : 0);
      text += part;
    }
    return text;
  }

  // Whatever is still on its way, then nothing may sound.
  void expect_nothing_sounds() {
    for (Bytes& later : machine.drain_midi()) heard.push_back(std::move(later));
    for (const auto& [channel, note] : left_sounding(heard))
      ADD_FAILURE() << "channel " << channel << " note " << note << " left on; heard " << heard_text();
  }

  // Opens the editor of a part of a control on the drawing (`spot` selects it), as a user clicks it.
  void open_part(const std::string& spot, const std::string& part, const std::string& control) {
    WebDriver& page = run->page();
    page.click(page.wait_for(spot));
    page.click(page.wait_for("[role=\"dialog\"] [aria-label=\"" + part + "\"]"));
    page.wait_for("[role=\"dialog\"][data-control=\"" + control + "\"]");
  }

  std::vector<Bytes> heard;
};

TEST_F(HeldNotes, AnAbsoluteTriggerNoteEndsWhenItsNumberChangesItsLayerPlaysOtherwiseOrThePresetChanges) {
  AppRun& app = start_held();
  Editors editors(app.page());

  // The note's number edited while the trigger is held three quarters down.
  app.pad().send("axis lefttrigger 24575");
  hear({0x90, NOTE, 95});
  open_part("[data-zone=\"l2\"]", "Trigger pressure (analog)", "l2_axis");
  editors.enter("NOTE", "92");
  hear({0x80, NOTE, 0});
  app.pad().send("axis lefttrigger 0");
  hear({0x80, 92, 0});

  // L1 engaged while it is held: the note sounds on until the trigger plays its layer's CC.
  app.pad().send("axis lefttrigger 24575");
  hear_on(0x90, 92);
  app.pad().send("button leftshoulder 1");
  app.page().wait_for(".layers .pill:not(:first-child)[aria-pressed=\"true\"]");
  app.pad().send("axis lefttrigger 28000");
  hear({0x80, 92, 0});
  app.pad().send("axis lefttrigger 0");
  hear({0xB0, 32, 0});
  app.pad().send("button leftshoulder 0");
  app.page().click(app.page().wait_for("[role=\"dialog\"] button[aria-label=\"Close\"]"));

  // A preset loaded while the right trigger is held.
  app.pad().send("axis righttrigger 26000");
  hear_on(0x92, NOTE);
  PresetMenu(app.page()).load("MIDI Drums");
  hear({0x82, NOTE, 0});
  app.pad().send("axis righttrigger 0");
  expect_nothing_sounds();
  app.screenshot(SHOTS + "/held_trigger.png");
  app.close();
}

TEST_F(HeldNotes, ADirectionMadeAnalogAndAnUnpluggedPadLeaveNoNoteOn) {
  AppRun& app = start_held();
  Editors editors(app.page());

  // Made analog in the editor while the stick is held left: the note ends at once.
  app.pad().send("axis leftx -26000");
  hear({0x90, 40, 100});
  open_part("[data-knob=\"l3\"]", "Horizontal axis", "left_stick_x");
  editors.choose("Stick mode", "Analog");
  hear({0x80, 40, 0});
  app.pad().send("axis leftx 0");

  // Unplugged with a note held and a trigger note sounding: both end, and the page says so.
  const auto [south_on, south_off] = note_of(mapping(), "cross");
  app.pad().send("button south 1");
  hear(south_on);
  app.pad().send("axis lefttrigger 24575");
  hear_on(0x90, NOTE);
  app.pad().send("unplug");
  app.page().wait_for("[aria-label=\"No controller connected\"]");
  expect_nothing_sounds();
  app.screenshot(SHOTS + "/unplugged.png");

  // Plugged back: it plays again.
  app.pad().send("plug");
  app.wait_for_page();
  expect_south_plays(machine, app, {south_on, south_off});
  app.close();
}

TEST_F(HeldNotes, ADigitalStickPushedWithAnEditorOpenEditsItsDirectionAndLeavesTheAxisUnbound) {
  AppRun& app = start_held();
  WebDriver& page = app.page();
  Editors editors(page);
  const fs::path mapping = file("mapping.json");
  editors.select("cross");
  // Every control the dock's editor shows, in order, however briefly.
  page.script(
      "window.editedControls = [];"
      "const note = () => { const c = document.querySelector('[data-dock] [role=\"dialog\"]')?.dataset.control;"
      "  if (c && window.editedControls.at(-1) !== c) window.editedControls.push(c); };"
      "new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true});"
      "note();");

  // Pushed right, the axis and its direction come pressed together: the direction is edited.
  app.pad().send("axis leftx 26000");
  page.wait_for("[data-dock] [role=\"dialog\"][data-control=\"left_stick_right\"]");
  EXPECT_EQ(page.script("return document.querySelector('[data-dock] [role=\"dialog\"]').getAttribute('aria-label')"),
            "L-STICK RIGHT editor");
  EXPECT_EQ(page.script("return document.querySelector('footer [data-control]')?.dataset.control"), "left_stick_right");
  EXPECT_EQ(page.script("return window.editedControls"), Json::array({"cross", "left_stick_right"}));
  app.screenshot(SHOTS + "/digital_stick_pushed.png");
  app.pad().send("axis leftx 0");

  // Made analog and digital again: the axis the back end unbinds is not bound again by the page.
  editors.choose("Stick mode", "Analog");
  page.wait_for("[data-dock] [role=\"dialog\"][data-control=\"left_stick_x\"]");
  editors.choose("Stick mode", "Digital");
  page.wait_for("[data-dock] [role=\"dialog\"][data-control=\"left_stick_left\"]");
  // A later edit on disk: everything the page sent before it is on disk too.
  editors.choose("Behavior", "Toggle");
  expect_file(
      mapping, true,
      [&] {
        const Mapping on_disk = load_mapping(mapping);
        const Binding* b = on_disk.find_binding("left_stick_left", BASE_LAYER);
        return b && b->behavior == Behavior::Toggle;
      },
      "the left direction's toggle in mapping.json");
  const Mapping held = load_mapping(mapping);
  EXPECT_EQ(held.digital_axes, std::vector<std::string>{"left_stick_x"});
  for (const Binding& b : held.bindings) EXPECT_NE(b.control, "left_stick_x") << "on layer " << b.layer;
  app.close();
}

// A start whose only port is no loopback port plays nothing, and the main window says so.
TEST(AppStart, WithoutALoopbackPortTheMainWindowShowsTheNotice) {
  AppMachine machine("daw", "Synth In");
  ASSERT_TRUE(machine.ready()) << "no virtual display, JACK server or MIDI reader";
  AppRun app(machine, TROVIX_APP);
  app.wait_for_page();
  const std::string expected =
      "MIDI output unavailable, input-only: No loopback MIDI port found to use automatically. Choose your DAW's "
      "port in Settings.";
  std::string shown;
  try {
    wait_until(
        [&] {
          shown = app.page().script("return document.querySelector('[role=\"status\"].notice')?.textContent.trim() ?? ''")
                      .get<std::string>();
          return shown == expected;
        },
        "the notice in the main window");
  } catch (const WebDriverError&) {
    ADD_FAILURE() << "the main window shows: \"" << shown << "\"\nprogram output:\n" << app.log();
  }
  app.screenshot(SHOTS + "/no_loopback_port.png");
  app.close();
}

}  // namespace
}  // namespace trovix
