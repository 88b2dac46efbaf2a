#pragma once
// Naming middle C after the DAW found running: the table of known DAWs, detection over the
// process names, the background pass every 10 s while the mode is "auto", and the
// note-naming info that the page is told.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/owned_thread.h"
#include "core/result.h"
#include "lib/save_report.h"
#include "mapping/mapping.h"
#include "mapping/storage.h"

namespace trovix {

enum class MiddleC : std::uint8_t { C3 = 0, C4 = 1, C5 = 2 };
inline constexpr std::array<std::string_view, 3> MIDDLE_C_WORDS{"c3", "c4", "c5"};
inline std::string_view to_word(MiddleC v) { return MIDDLE_C_WORDS[static_cast<std::size_t>(v)]; }

struct DawEntry {
  std::string_view name;                        // what settings.json stores and the page shows
  std::span<const std::string_view> contains;  // lower-case fragments of a process name
  std::span<const std::string_view> exact;     // lower-case whole process names
  MiddleC middle_c;
};

// In the order of matching: the earliest row found running wins.
extern const std::array<DawEntry, 10> KNOWN_DAWS;

struct NoteNamingInfo {
  NoteNaming mode = NoteNaming::Auto;
  std::optional<std::string> detected_daw;
  MiddleC middle_c = MiddleC::C3;
  bool operator==(const NoteNamingInfo&) const = default;
};

Json note_naming_info_json(const NoteNamingInfo& info);

// The first known DAW, in table order, that one of these process names belongs to.
const DawEntry* detect_daw(std::span<const std::string> process_names);

NoteNamingInfo note_naming_info(const Settings& settings);

// Stores the DAW's name and saves settings.json when it differs from the stored one; true
// when it did. False also when the settings are poisoned.
bool store_detected_daw(const std::filesystem::path& mapping_path, Guarded<Settings>& settings,
                        const DawEntry& entry);

// Sends "note-naming" with the current info; nothing when the settings are poisoned.
void emit_note_naming(EventSink& sink, Guarded<Settings>& settings);

inline constexpr std::chrono::seconds DAW_DETECTION_INTERVAL{10};

// What the detection loop reads the world through; tests drive it step by step.
struct DawDetectionIo {
  std::function<std::vector<std::string>()> process_names;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// The running processes, and a sleep that a stop request cuts short.
DawDetectionIo system_daw_detection_io(std::stop_token stop);

// One pass at once, then one every 10 s; returns when the mode is not "auto", the settings
// are poisoned or `stop` is requested.
void daw_detection_loop(EventSink& sink, const std::filesystem::path& mapping_path,
                        const Shared<Settings>& settings, const DawDetectionIo& io,
                        std::stop_token stop = {});

// Runs daw_detection_loop on a thread of its own, which the caller owns.
Result<OwnedThread> start_daw_detection(std::shared_ptr<EventSink> sink, std::filesystem::path mapping_path,
                                        Shared<Settings> settings);

// The two commands.
NoteNamingInfo get_note_naming(Guarded<Settings>& settings);
NoteNamingInfo set_note_naming(const std::filesystem::path& mapping_path, Guarded<Settings>& settings,
                               NoteNaming mode, SaveReport& saves);

}  // namespace trovix
