/*
 * Turns preset commands into edits of a `PresetsFile` held in memory, which is then saved once and
 * the outcome reported. Saving, deleting and renaming answer with the list from `presets_after`.
 * Loading instead replaces the live mapping, tells the engine and answers a copy of the mapping.
 * Revealing only starts the file manager.
 */
#include "lib/preset_commands.h"

#include "core/files.h"
#include "core/log.h"
#include "lib/mapping_commands.h"
#include "platform/launcher.h"

namespace trovix {

ProgramStarter system_program_starter() { return start_detached; }

std::vector<PresetEntry> list_presets(AppState& state) { return list_preset_entries(state.mapping_path); }

std::optional<std::string> current_preset(AppState& state) { return load_user_presets(state.mapping_path).current; }

namespace {

// The list after the command's own change: from memory once it is on disk, else as the file is.
std::vector<PresetEntry> presets_after(AppState& state, const PresetsFile& file, const Status& saved) {
  state.saves->saved("presets.json", saved);
  // After a failed save, memory holds a change the disk may lack, so the list is read anew.
  return saved ? file.entries() : list_preset_entries(state.mapping_path);
}

}  // namespace

// A name that is not found changes nothing: no save, no engine message, and the answer is the
// mapping as it stands.
std::optional<Mapping> load_preset(AppState& state, std::string_view name) {
  PresetsFile file(state.mapping_path);
  auto preset = file.find(name);
  std::optional<Mapping> copy;
  Status mapping_saved, presets_saved;
  {
    auto mapping = state.mapping->lock();
    if (!mapping) return std::nullopt;
    if (preset) {
      **mapping = std::move(*preset);
      mapping_saved = save_mapping(state.mapping_path, **mapping);
      set_current_preset_in(file.user, name);
      presets_saved = file.save();
    }
    // Copied under the lock, so the answer is the mapping this call left and not a later edit.
    copy = **mapping;
  }
  // Still true after the move above, which leaves the optional engaged. The reports wait until the
  // mapping lock is released, since `saved` takes a lock of its own and sends to the page.
  if (preset) {
    state.saves->saved("mapping.json", mapping_saved);
    state.saves->saved("presets.json", presets_saved);
    notify_mapping_changed(state);
  }
  return copy;
}

std::optional<std::vector<PresetEntry>> save_preset(AppState& state, std::string_view name) {
  auto copy = state.mapping->snapshot();
  // A poisoned lock ends the call before presets.json is read or written.
  if (!copy) return std::nullopt;
  PresetsFile file(state.mapping_path);
  store_preset_in(file.user, name, *copy);
  set_current_preset_in(file.user, name);
  return presets_after(state, file, file.save());
}

std::vector<PresetEntry> delete_preset(AppState& state, std::string_view name) {
  PresetsFile file(state.mapping_path);
  remove_preset_in(file.user, name);
  return presets_after(state, file, file.save());
}

std::vector<PresetEntry> rename_preset(AppState& state, std::string_view old_name, std::string_view new_name) {
  PresetsFile file(state.mapping_path);
  // A refused rename writes nothing and reports nothing.
  if (!rename_preset_in(file.user, old_name, new_name)) return file.entries();
  return presets_after(state, file, file.save());
}

std::filesystem::path configuration_folder_of(const std::filesystem::path& mapping_path) {
  auto folder = mapping_path.parent_path();
  // A bare "mapping.json" has an empty parent, so the path itself is returned.
  return folder.empty() ? mapping_path : folder;
}

void reveal_preset(const std::filesystem::path& mapping_path, const ProgramStarter& start) {
  const auto presets = sibling_path(mapping_path, "presets.json");
  std::error_code ec;
  // With `ec` a failed check does not throw; it counts as absent, and the folder is shown.
  const bool exists = std::filesystem::exists(presets, ec);
  log_if_failed(start(exists ? show_file_command(presets) : show_folder_command(configuration_folder_of(mapping_path))),
                "the file manager did not start");
}

void reveal_presets_file(AppState& state) { reveal_preset(state.mapping_path, system_program_starter()); }

}  // namespace trovix
