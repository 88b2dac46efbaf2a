/*
 * Matches running process names against a fixed table to decide which octave number middle C gets.
 * On its own thread the loop lists the processes, detect_daw picks a table row, store_detected_daw
 * keeps its name in the settings, and emit_note_naming tells the page when that name changed. The
 * commands and the loop share the guarded settings, and both derive their info through
 * note_naming_info. Locks are held briefly and released before events are sent or the loop sleeps.
 */
#include "lib/daw_detection.h"

#include <condition_variable>
#include <mutex>

#include "core/log.h"
#include "core/unicode.h"
#include "engine/events.h"
#include "platform/processes.h"

namespace trovix {
namespace {

using namespace std::string_view_literals;

// Searched for anywhere in a process name: "FL64.exe" folds to "fl64.exe", which contains "fl64".
// Entries must be lower case, because only the process name is folded.
constexpr std::array FL_CONTAINS{"fl studio"sv, "flstudio"sv, "fl64"sv, "osxfl"sv};
// Too short to search for as fragments, since "fl" also occurs in "flash"; these must equal the
// whole folded name.
constexpr std::array FL_EXACT{"fl.exe"sv, "fl"sv};
constexpr std::array LIVE_CONTAINS{"ableton live"sv};
constexpr std::array LIVE_EXACT{"live"sv, "live.exe"sv};
constexpr std::array BITWIG{"bitwig"sv};
constexpr std::array CUBASE{"cubase"sv};
constexpr std::array NUENDO{"nuendo"sv};
constexpr std::array STUDIO_ONE{"studio one"sv};
constexpr std::array REASON{"reason"sv};
constexpr std::array LOGIC{"logic pro"sv};
constexpr std::array PRO_TOOLS{"pro tools"sv, "protools"sv};
constexpr std::array REAPER{"reaper"sv};

}  // namespace

// detect_daw returns pointers into this table, which lives as long as the program. The names are
// also saved in the settings and looked up by equality, so renaming a row makes a name saved
// earlier count as unknown.
const std::array<DawEntry, 10> KNOWN_DAWS{{
    {"FL Studio", FL_CONTAINS, FL_EXACT, MiddleC::C5},
    {"Ableton Live", LIVE_CONTAINS, LIVE_EXACT, MiddleC::C3},
    {"Bitwig Studio", BITWIG, {}, MiddleC::C3},
    {"Cubase", CUBASE, {}, MiddleC::C3},
    {"Nuendo", NUENDO, {}, MiddleC::C3},
    {"Studio One", STUDIO_ONE, {}, MiddleC::C3},
    {"Reason", REASON, {}, MiddleC::C3},
    {"Logic Pro", LOGIC, {}, MiddleC::C3},
    {"Pro Tools", PRO_TOOLS, {}, MiddleC::C3},
    {"REAPER", REAPER, {}, MiddleC::C4},
}};

Json note_naming_info_json(const NoteNamingInfo& info) {
  Json out = Json::object();
  out["mode"] = to_word(info.mode);
  out["detected_daw"] = info.detected_daw ? Json(*info.detected_daw) : Json(nullptr);
  out["middle_c"] = to_word(info.middle_c);
  return out;
}

const DawEntry* detect_daw(std::span<const std::string> process_names) {
  std::vector<std::string> folded;
  folded.reserve(process_names.size());
  // Folded once up front, because each name may be compared with every row.
  for (const auto& name : process_names) folded.push_back(to_lower_unicode(trim_unicode_white_space(name)));
  // The table is the outer loop, so its order decides and not that of the processes: with "reaper"
  // listed before "fl64.exe", FL Studio is still the answer.
  for (const auto& entry : KNOWN_DAWS) {
    for (const auto& name : folded) {
      for (auto exact : entry.exact)
        if (name == exact) return &entry;
      for (auto fragment : entry.contains)
        if (name.find(fragment) != std::string::npos) return &entry;
    }
  }
  return nullptr;
}

NoteNamingInfo note_naming_info(const Settings& settings) {
  // A stored name that is in no row leaves this null and is reported as no DAW at all.
  const DawEntry* known = nullptr;
  if (settings.detected_daw)
    for (const auto& entry : KNOWN_DAWS)
      if (entry.name == *settings.detected_daw) known = &entry;

  NoteNamingInfo info;
  info.mode = settings.note_naming;
  if (known) info.detected_daw = std::string(known->name);
  // Only Auto looks at the DAW: with REAPER stored it gives C4, while a fixed C5 stays C5. Auto
  // without a known DAW gives C3.
  switch (settings.note_naming) {
    case NoteNaming::C3: info.middle_c = MiddleC::C3; break;
    case NoteNaming::C4: info.middle_c = MiddleC::C4; break;
    case NoteNaming::C5: info.middle_c = MiddleC::C5; break;
    case NoteNaming::Auto: info.middle_c = known ? known->middle_c : MiddleC::C3; break;
  }
  return info;
}

bool store_detected_daw(const std::filesystem::path& mapping_path, Guarded<Settings>& settings,
                        const DawEntry& entry) {
  // Held from the comparison through the save, so no other holder of the lock can change the
  // settings in between.
  auto held = settings.lock();
  if (!held) return false;
  // An empty optional never equals a name, so the first detection always goes on to store.
  if ((*held)->detected_daw == entry.name) return false;
  (*held)->detected_daw = std::string(entry.name);
  // A failed save is only logged. The name in memory has changed all the same, so the caller still
  // gets true and tells the page.
  log_if_failed(save_settings(mapping_path, **held), "settings.json not saved");
  return true;
}

void emit_note_naming(EventSink& sink, Guarded<Settings>& settings) {
  std::optional<NoteNamingInfo> info;
  // The lock ends with this statement, so the sink is called without it.
  if (auto held = settings.lock()) info = note_naming_info(**held);
  if (info) sink.emit(event_name::NOTE_NAMING, note_naming_info_json(*info));
}

DawDetectionIo system_daw_detection_io(std::stop_token stop) {
  return {running_process_names, [stop = std::move(stop)](std::chrono::milliseconds pause) {
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            // The predicate is always false, so a spurious wake-up goes back to waiting; only the
            // timeout or a stop request ends the pause.
            woken.wait_for(lock, stop, pause, [] { return false; });
          }};
}

void daw_detection_loop(EventSink& sink, const std::filesystem::path& mapping_path,
                        const Shared<Settings>& settings, const DawDetectionIo& io, std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      // Checked anew on each pass, in a block of its own: the lock must be gone before the
      // processes are listed and before store_detected_daw takes it again.
      auto held = settings->lock();
      if (!held || (*held)->note_naming != NoteNaming::Auto) return;
    }
    const auto names = io.process_names();
    // Finding no DAW changes nothing, so the last name found stays stored after that program
    // closes.
    if (const DawEntry* entry = detect_daw(names); entry && store_detected_daw(mapping_path, *settings, *entry))
      emit_note_naming(sink, *settings);
    io.sleep(DAW_DETECTION_INTERVAL);
  }
}

Result<OwnedThread> start_daw_detection(std::shared_ptr<EventSink> sink, std::filesystem::path mapping_path,
                                        Shared<Settings> settings) {
  // The lambda owns its sink, path and settings, so they outlive the caller's copies. The same
  // stop token goes to the loop and to its sleep, which lets a request end the 10 s pause early.
  // Once the loop has left because the mode was not Auto, detection needs another call to this
  // function.
  return OwnedThread::start([sink = std::move(sink), mapping_path = std::move(mapping_path),
                             settings = std::move(settings)](std::stop_token stop) {
    daw_detection_loop(*sink, mapping_path, settings, system_daw_detection_io(stop), stop);
  });
}

NoteNamingInfo get_note_naming(Guarded<Settings>& settings) {
  auto held = settings.lock();
  return note_naming_info(held ? **held : Settings{});
}

NoteNamingInfo set_note_naming(const std::filesystem::path& mapping_path, Guarded<Settings>& settings,
                               NoteNaming mode, SaveReport& saves) {
  std::optional<NoteNamingInfo> info;
  Status saved;
  {
    auto held = settings.lock();
    // Poisoned settings answer as default ones; the chosen mode is neither kept nor saved, and no
    // save is reported.
    if (!held) return note_naming_info(Settings{});
    (*held)->note_naming = mode;
    saved = save_settings(mapping_path, **held);
    info = note_naming_info(**held);
  }
  // Reported after the lock is released. `info` was filled inside the block, so it is set by the
  // time it is read below.
  saves.saved("settings.json", saved);
  return *info;
}

}  // namespace trovix
