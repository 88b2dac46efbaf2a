#pragma once
// Per-device button overrides: controllers.json beside mapping.json, and the live record of
// the pad that is open now, shared by the controller thread and the override commands.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/result.h"

namespace trovix {

// Raw button code ("a", "leftshoulder", "lefttrigger") → control id.
using ButtonOverrides = std::map<std::string, std::string, std::less<>>;
// Device key → that model's button overrides.
using DeviceOverrides = std::map<std::string, ButtonOverrides, std::less<>>;

struct ActiveOverrides {
  std::string device_key;     // of the pad opened last; empty at start and for Sony pads
  ButtonOverrides overrides;  // every value is a control id
};

// Never fails: a missing, unreadable or malformed file gives no overrides.
DeviceOverrides load_device_overrides(const std::filesystem::path& mapping_path);

// Creates the folder when missing; a malformed file is kept aside as controllers.json.bad.
Status save_device_overrides(const std::filesystem::path& mapping_path, const DeviceOverrides& overrides);

// Records code → control for the device when control is a control id (exact spelling) and
// returns that id; otherwise none and the file is left alone. A failed save is ignored; with
// `saved`, its outcome is put there when the file was written.
std::optional<std::string> store_device_override(const std::filesystem::path& mapping_path,
                                                 std::string_view device_key, std::string_view code,
                                                 std::string_view control, std::optional<Status>* saved = nullptr);

// Drops the device's entry; the file is rewritten even when it had none.
void remove_device_overrides(const std::filesystem::path& mapping_path, std::string_view device_key,
                             std::optional<Status>* saved = nullptr);

// The device's overrides from the file, limited to real control ids.
ButtonOverrides overrides_for_device(const std::filesystem::path& mapping_path, std::string_view device_key);
ButtonOverrides known_control_overrides(const ButtonOverrides& overrides);

Shared<ActiveOverrides> new_active_overrides();

// The control a raw code stands for on the open pad; none when the record is poisoned.
std::optional<std::string> lookup_override(Guarded<ActiveOverrides>& active, std::string_view code);

// store_device_override, and the same change in the live record when it holds that device.
// True when the control was accepted.
bool remap_device_button(const std::filesystem::path& mapping_path, Guarded<ActiveOverrides>& active,
                         std::string_view device_key, std::string_view code, std::string_view control,
                         std::optional<Status>* saved = nullptr);

// remove_device_overrides, and no overrides in the live record when it holds that device.
void reset_device_buttons(const std::filesystem::path& mapping_path, Guarded<ActiveOverrides>& active,
                          std::string_view device_key, std::optional<Status>* saved = nullptr);

}  // namespace trovix
