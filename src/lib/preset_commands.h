#pragma once
// Commands that list, load, save, delete, rename and reveal presets. Each reads presets.json
// once and writes it at most once; a preset list is built after the command's own change.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "lib/app_state.h"
#include "mapping/storage.h"

namespace trovix {

// Starts a program from an argument vector without waiting for it.
using ProgramStarter = std::function<Status(const std::vector<std::string>&)>;
ProgramStarter system_program_starter();

std::vector<PresetEntry> list_presets(AppState& state);
std::optional<std::string> current_preset(AppState& state);
// None when the mapping lock is poisoned (the call is not answered).
std::optional<Mapping> load_preset(AppState& state, std::string_view name);
std::optional<std::vector<PresetEntry>> save_preset(AppState& state, std::string_view name);
std::vector<PresetEntry> delete_preset(AppState& state, std::string_view name);
std::vector<PresetEntry> rename_preset(AppState& state, std::string_view old_name,
                                       std::string_view new_name);
// Shows presets.json selected in its folder, or the configuration folder when it does not exist.
void reveal_preset(const std::filesystem::path& mapping_path, const ProgramStarter& start);
// The same with the system's file manager.
void reveal_presets_file(AppState& state);

// The folder of mapping.json (the path itself when it has no folder).
std::filesystem::path configuration_folder_of(const std::filesystem::path& mapping_path);

}  // namespace trovix
