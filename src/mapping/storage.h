#pragma once
// The files of the configuration folder that hold the mapping, the user's presets and the
// settings. Every operation takes the path of mapping.json; the other files lie beside it.
// Loads never fail (a missing or unreadable file gives the defaults); saves replace the file
// atomically, create the folder, and keep an unreadable old file aside as "<name>.bad".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mapping/mapping.h"

namespace trovix {

struct Settings {
  std::optional<std::string> midi_port;  // none: choose a port automatically
  bool debug = false;
  NoteNaming note_naming = NoteNaming::Auto;
  std::optional<std::string> detected_daw;
  bool operator==(const Settings&) const = default;
};

struct UserPresets {
  // std::string orders by unsigned bytes, so names sort by their UTF-8 bytes.
  std::map<std::string, Mapping> presets;
  std::optional<std::string> current;
  bool operator==(const UserPresets&) const = default;
};

struct PresetEntry {
  std::string name;
  bool builtin = false;
  bool operator==(const PresetEntry&) const = default;
};

// JSON forms.
Json settings_to_json(const Settings& settings);
Result<Settings> settings_from_value(const Json& value);
Result<Settings> settings_from_json(std::string_view text);
Json user_presets_to_json(const UserPresets& presets);
Result<UserPresets> user_presets_from_value(const Json& value);
Result<UserPresets> user_presets_from_json(std::string_view text);
Json preset_entry_to_json(const PresetEntry& entry);
Json preset_entries_to_json(const std::vector<PresetEntry>& entries);

// mapping.json
Mapping load_mapping(const std::filesystem::path& mapping_path);
Status save_mapping(const std::filesystem::path& mapping_path, const Mapping& mapping);

// presets.json
UserPresets load_user_presets(const std::filesystem::path& mapping_path);
Status save_user_presets(const std::filesystem::path& mapping_path, const UserPresets& presets);

// presets.json read once for one command, which changes `user` in memory and saves it once.
// A file that exists but does not read counts as empty and is kept aside when it is replaced.
class PresetsFile {
 public:
  explicit PresetsFile(const std::filesystem::path& mapping_path);

  UserPresets user;

  // The user preset of exactly this name, else the built-in one, else none.
  std::optional<Mapping> find(std::string_view name) const;
  // The built-in presets, then the user presets in name order; a shadowing name is listed twice.
  std::vector<PresetEntry> entries() const;
  Status save();

 private:
  std::filesystem::path path_;
  bool unreadable_ = false;
};

// The changes the preset commands make, in memory.
void store_preset_in(UserPresets& presets, std::string_view name, const Mapping& mapping);
void remove_preset_in(UserPresets& presets, std::string_view name);
// False, changing nothing, for a blank new name, a taken new name or a missing old name.
bool rename_preset_in(UserPresets& presets, std::string_view old_name, std::string_view new_name);
// An empty name clears the current preset.
void set_current_preset_in(UserPresets& presets, std::string_view name);

// Each of the following reads presets.json afresh.
// The user preset of exactly this name, else the built-in one, else none.
std::optional<Mapping> find_preset(const std::filesystem::path& mapping_path, std::string_view name);

// The built-in presets, then the user presets in name order; a shadowing name is listed twice.
std::vector<PresetEntry> list_preset_entries(const std::filesystem::path& mapping_path);

// An empty name clears the current preset.
Status set_current_preset(const std::filesystem::path& mapping_path, std::string_view name);

// settings.json
Settings load_settings(const std::filesystem::path& mapping_path);
Status save_settings(const std::filesystem::path& mapping_path, const Settings& settings);

}  // namespace trovix
