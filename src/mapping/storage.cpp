/*
 * Turns the settings and the user presets into JSON and back, and loads and saves them and the
 * mapping as files of one folder. Reading goes from text through read_json_text to a function that
 * takes the parsed value, where RecordReader collects the first error. Loads drop that error and
 * fall back to defaults. The parser that loads a file is also handed to save_file, so an old file
 * counts as readable by the same test in both directions. Preset commands instead build a
 * PresetsFile, change its user member with the functions ending in _in, and call save.
 */
#include "mapping/storage.h"

#include "core/files.h"
#include "core/unicode.h"
#include "core/record_reader.h"

namespace trovix {
namespace fs = std::filesystem;
namespace {

using json_read::Field;

// The names match the keys that settings_to_json writes; renaming one on one side alone breaks the
// round trip.
constexpr Field SETTINGS_FIELDS[] = {
    {"midi_port", false}, {"debug", false}, {"note_naming", false}, {"detected_daw", false}};
constexpr Field USER_PRESETS_FIELDS[] = {{"presets", true}, {"current", false}};

// An absent value is written as null, so the key still appears in the object.
Json optional_string_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A later entry of a name given twice wins.
Result<std::map<std::string, Mapping>> preset_map_from_value(const Json& value) {
  if (!value.is_object()) return make_error("invalid type: " + json_read::describe(value) + ", expected a map");
  std::map<std::string, Mapping> presets;
  for (const auto& [name, member] : value.items()) {
    auto mapping = mapping_from_value(member);
    // One preset that does not read fails the whole map, and the error names that preset. For
    // presets.json this means that no user preset is loaded, not just that one missing.
    if (!mapping) return json_read::in_field(name, mapping.error());
    presets.insert_or_assign(name, std::move(*mapping));
  }
  return presets;
}

// Applies the same two tests as load_file, UTF-8 first and then the parser, to text already in
// memory.
template <class Parse>
bool reads_as(std::string_view text, Parse parse) {
  return is_valid_utf8(text) && parse(text).ok();
}

// The record a file holds, or none when it is missing or does not read.
template <class T, class Parse>
std::optional<T> load_file(const fs::path& path, Parse parse) {
  auto text = read_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto record = parse(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Creates the folder, keeps an unreadable old file aside, then replaces the file atomically.
template <class Parse>
Status save_file(const fs::path& path, std::string_view text, Parse parse) {
  // Comes first because the new file needs its folder; on failure the old file has not been
  // touched.
  if (auto created = create_parent_folders(path); !created) return created;
  // The callback receives the old file's text and answers whether it still reads, which decides if
  // that file is kept aside.
  return replace_file(path, text, [&parse](std::string_view old) { return reads_as(old, parse); });
}

fs::path presets_path(const fs::path& mapping_path) { return sibling_path(mapping_path, "presets.json"); }
fs::path settings_path(const fs::path& mapping_path) { return sibling_path(mapping_path, "settings.json"); }

}  // namespace

Json settings_to_json(const Settings& settings) {
  Json out = Json::object();
  out["midi_port"] = optional_string_json(settings.midi_port);
  out["debug"] = settings.debug;
  out["note_naming"] = std::string(to_word(settings.note_naming));
  out["detected_daw"] = optional_string_json(settings.detected_daw);
  return out;
}

Result<Settings> settings_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct Settings", SETTINGS_FIELDS);
  if (!record) return make_error(record.error());
  // Starts from the member defaults, which an absent optional field leaves in place: without
  // "debug" the result has debug false.
  Settings settings;
  record->read("midi_port", settings.midi_port, json_read::optional_string);
  record->read("debug", settings.debug, json_read::boolean);
  record->read("note_naming", settings.note_naming, enumeration_reader<NoteNaming>(NOTE_NAMING_WORDS));
  record->read("detected_daw", settings.detected_daw, json_read::optional_string);
  // One check after the last read is enough, since RecordReader skips further reads once it holds
  // an error.
  if (record->error()) return *record->error();
  return settings;
}

Result<Settings> settings_from_json(std::string_view text) { return read_json_text(text, settings_from_value); }

Json user_presets_to_json(const UserPresets& presets) {
  // Starting as an object matters when there are no presets: preset_map_from_value rejects any
  // value that is not an object.
  Json map = Json::object();
  for (const auto& [name, mapping] : presets.presets) map[name] = mapping_to_json(mapping);
  Json out = Json::object();
  out["presets"] = std::move(map);
  out["current"] = optional_string_json(presets.current);
  return out;
}

Result<UserPresets> user_presets_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct UserPresets", USER_PRESETS_FIELDS);
  if (!record) return make_error(record.error());
  UserPresets presets;
  record->read("presets", presets.presets, preset_map_from_value);
  record->read("current", presets.current, json_read::optional_string);
  if (record->error()) return *record->error();
  return presets;
}

Result<UserPresets> user_presets_from_json(std::string_view text) { return read_json_text(text, user_presets_from_value); }

Json preset_entry_to_json(const PresetEntry& entry) {
  Json out = Json::object();
  out["name"] = entry.name;
  out["builtin"] = entry.builtin;
  return out;
}

Json preset_entries_to_json(const std::vector<PresetEntry>& entries) {
  // Created as an array so that an empty list still gives an array.
  Json out = Json::array();
  for (const auto& entry : entries) out.push_back(preset_entry_to_json(entry));
  return out;
}

// The caller cannot tell a stored mapping from the default one put in place of a missing or
// unreadable file.
Mapping load_mapping(const fs::path& mapping_path) {
  auto mapping = load_file<Mapping>(mapping_path, mapping_from_json);
  return mapping ? std::move(*mapping) : default_mapping();
}

Status save_mapping(const fs::path& mapping_path, const Mapping& mapping) {
  return save_file(mapping_path, mapping_to_json_pretty(mapping), mapping_from_json);
}

// The temporary's note that the file was unreadable is lost here; save_user_presets makes up for
// it by testing the old file again through save_file.
UserPresets load_user_presets(const fs::path& mapping_path) { return PresetsFile(mapping_path).user; }

Status save_user_presets(const fs::path& mapping_path, const UserPresets& presets) {
  return save_file(presets_path(mapping_path), to_pretty_json(user_presets_to_json(presets)),
                   user_presets_from_json);
}

PresetsFile::PresetsFile(const fs::path& mapping_path) : path_(presets_path(mapping_path)) {
  auto text = read_file(path_);
  if (!text) {
    // Missing is simply empty; a file that is there but cannot be read is kept aside.
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone counts as present and
    // is kept aside on save. The error code keeps a failed check from throwing.
    unreadable_ = fs::exists(fs::symlink_status(path_, ec));
    return;
  }
  // Both branches must have one type, hence the explicit Result around the error. When either test
  // fails, user stays empty and only the flag records that a file was there.
  auto presets = is_valid_utf8(*text) ? user_presets_from_json(*text) : Result<UserPresets>(make_error("not UTF-8"));
  if (presets) user = std::move(*presets);
  else unreadable_ = true;
}

std::optional<Mapping> PresetsFile::find(std::string_view name) const {
  // User presets are searched first, so one named "MIDI Notes" hides the built-in of that name.
  if (auto it = user.presets.find(std::string(name)); it != user.presets.end()) return it->second;
  // The list is a temporary that lives until the loop ends, so moving a mapping out of it affects
  // no later call.
  for (auto& builtin : builtin_presets())
    if (builtin.name == name) return std::move(builtin.mapping);
  return std::nullopt;
}

std::vector<PresetEntry> PresetsFile::entries() const {
  std::vector<PresetEntry> entries;
  for (const auto& builtin : builtin_presets()) entries.push_back({std::string(builtin.name), true});
  for (const auto& [name, mapping] : user.presets) entries.push_back({name, false});
  return entries;
}

Status PresetsFile::save() {
  if (auto created = create_parent_folders(path_); !created) return created;
  // Must precede the write, which would otherwise replace the old content. The flag dates from the
  // constructor; unlike save_file, this does not read the old file again.
  if (unreadable_) set_aside(path_);
  // Without this, a second save on the same object would set aside the file that the first one
  // wrote.
  unreadable_ = false;
  return write_file_atomic(path_, to_pretty_json(user_presets_to_json(user)));
}

// Overwrites a user preset of the same name and leaves current as it is.
void store_preset_in(UserPresets& presets, std::string_view name, const Mapping& mapping) {
  presets.presets.insert_or_assign(std::string(name), mapping.clone());
}

// current is cleared if it holds this name, whether or not a user preset was erased, so it does
// not go on naming a removed one.
void remove_preset_in(UserPresets& presets, std::string_view name) {
  presets.presets.erase(std::string(name));
  if (presets.current == name) presets.current.reset();
}

// All refusals come before the first change. The taken-name test looks only at user presets, so
// renaming to "MIDI Default" is accepted and shadows the built-in, while renaming a preset to its
// own name returns false.
bool rename_preset_in(UserPresets& presets, std::string_view old_name, std::string_view new_name) {
  if (trim_unicode_white_space(new_name).empty()) return false;
  if (presets.presets.contains(std::string(new_name))) return false;
  // Extracting the node lets the key change without copying the mapping; inserting it again puts
  // it at its new place in name order. A missing name gives an empty node and leaves the map
  // unchanged.
  auto node = presets.presets.extract(std::string(old_name));
  if (node.empty()) return false;
  // Only the emptiness test trims: the name is stored as given.
  node.key() = std::string(new_name);
  presets.presets.insert(std::move(node));
  if (presets.current == old_name) presets.current = std::string(new_name);
  return true;
}

// The name is not checked against the existing presets.
void set_current_preset_in(UserPresets& presets, std::string_view name) {
  presets.current = name.empty() ? std::nullopt : std::optional<std::string>(name);
}

std::optional<Mapping> find_preset(const fs::path& mapping_path, std::string_view name) {
  return PresetsFile(mapping_path).find(name);
}

std::vector<PresetEntry> list_preset_entries(const fs::path& mapping_path) { return PresetsFile(mapping_path).entries(); }

// Rewrites the whole of presets.json. If the old file did not read, the new one holds no user
// presets, only the current name.
Status set_current_preset(const fs::path& mapping_path, std::string_view name) {
  PresetsFile file(mapping_path);
  set_current_preset_in(file.user, name);
  return file.save();
}

// A single field that does not read discards the whole record, so all settings return to their
// defaults, not just that one.
Settings load_settings(const fs::path& mapping_path) {
  return load_file<Settings>(settings_path(mapping_path), settings_from_json).value_or(Settings{});
}

Status save_settings(const fs::path& mapping_path, const Settings& settings) {
  return save_file(settings_path(mapping_path), to_pretty_json(settings_to_json(settings)), settings_from_json);
}

}  // namespace trovix
