#pragma once
// Where the per-user configuration lives.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace trovix {

// The user's configuration folder joined with the application identifier:
// $XDG_CONFIG_HOME, else $HOME/.config. Fails when neither gives an absolute folder.
Result<std::filesystem::path> app_config_folder(std::string_view identifier);

// Where this machine's own data of the application goes (caches that a roaming profile should
// not carry along): Windows' local application data; $XDG_DATA_HOME, else $HOME/.local/share.
Result<std::filesystem::path> app_local_data_folder(std::string_view identifier);

// A folder that only this user can enter, to stand in for the configuration folder:
// $XDG_RUNTIME_DIR when it is a real folder owned by this user that nobody else can open, else
// "<temp>/<name>-<uid>" made with mode 0700 and checked the same way (closed when it is ours). When another user holds that name, a
// fresh private folder "<temp>/<name>-<uid>-XXXXXX" is made instead.
Result<std::filesystem::path> private_temp_folder(std::string_view name);

// app_config_folder, else private_temp_folder(name); fails only when both fail.
Result<std::filesystem::path> configuration_folder(std::string_view identifier, std::string_view name);

}  // namespace trovix
