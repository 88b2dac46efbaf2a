/*
 * Keeps button remaps in controllers.json and mirrors those of the open pad in a shared record.
 * Each change reads the whole file, alters one device's entry and writes the whole file back;
 * remap_device_button and reset_device_buttons then make the same change in the record if it holds
 * that device. Control names are checked against the control table both when stored and when a
 * device's overrides are read for use, while raw codes and device keys are taken as given.
 */
#include "hid/sdl_manager/device_overrides.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "mapping/controls.h"
#include "core/record_reader.h"

namespace trovix {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view FILE_NAME = "controllers.json";

// An object of objects of strings; of a device or code given twice, the later entry wins.
Result<DeviceOverrides> read_device_overrides(const Json& json) {
  // One entry of the wrong type fails the whole text, so a partly read set of overrides never
  // comes out.
  if (!json.is_object()) return make_error("expected an object");
  DeviceOverrides devices;
  for (const auto& [key, buttons] : json.items()) {
    if (!buttons.is_object()) return make_error("expected an object at " + key);
    ButtonOverrides entry;
    for (const auto& [code, control] : buttons.items()) {
      if (!control.is_string()) return make_error("expected a string at " + key + "." + code);
      entry.insert_or_assign(code, control.get<std::string>());
    }
    devices.insert_or_assign(key, std::move(entry));
  }
  return devices;
}

Result<DeviceOverrides> parse_device_overrides(std::string_view text) {
  return read_json_text(text, read_device_overrides);
}

// Uses the same reader as loading, so a text passes here exactly when load_device_overrides could
// take its entries.
bool is_device_overrides_text(std::string_view text) { return parse_device_overrides(text).ok(); }

std::string device_overrides_text(const DeviceOverrides& devices) {
  Json json = Json::object();
  for (const auto& [key, buttons] : devices) {
    Json entry = Json::object();
    for (const auto& [code, control] : buttons) entry[code] = control;
    json[key] = std::move(entry);
  }
  return to_pretty_json(json);
}

// The view is of the table row's name, not of the argument, so it does not depend on the caller's
// string.
std::optional<std::string_view> control_id(std::string_view name) {
  const ControlInfo* row = find_control(name);
  if (!row) return std::nullopt;
  return row->name;
}

}  // namespace

DeviceOverrides load_device_overrides(const fs::path& mapping_path) {
  auto text = read_file(sibling_path(mapping_path, FILE_NAME));
  if (!text) return {};
  return parse_device_overrides(*text).value_or(DeviceOverrides{});
}

Status save_device_overrides(const fs::path& mapping_path, const DeviceOverrides& overrides) {
  const fs::path path = sibling_path(mapping_path, FILE_NAME);
  if (auto made = create_parent_folders(path); !made) return made;
  return replace_file(path, device_overrides_text(overrides), is_device_overrides_text);
}

namespace {

// Logged, unless the caller takes the outcome.
void report_save(const Status& status, std::optional<Status>* saved) {
  if (saved) {
    *saved = status;
  } else {
    log_if_failed(status, "controllers.json not saved");
  }
}

}  // namespace

std::optional<std::string> store_device_override(const fs::path& mapping_path, std::string_view device_key,
                                                 std::string_view code, std::string_view control,
                                                 std::optional<Status>* saved) {
  auto id = control_id(control);
  // An unknown control stops here before the file is read, and *saved keeps what the caller had in
  // it.
  if (!id) return std::nullopt;
  DeviceOverrides devices = load_device_overrides(mapping_path);
  // The first override of a device creates its entry; another one for the same code replaces the
  // control.
  devices[std::string(device_key)].insert_or_assign(std::string(code), std::string(*id));
  report_save(save_device_overrides(mapping_path, devices), saved);
  return std::string(*id);
}

void remove_device_overrides(const fs::path& mapping_path, std::string_view device_key,
                             std::optional<Status>* saved) {
  DeviceOverrides devices = load_device_overrides(mapping_path);
  // The map can find a key by string_view, and erasing by iterator then needs no std::string built
  // for the key.
  if (auto at = devices.find(device_key); at != devices.end()) devices.erase(at);
  report_save(save_device_overrides(mapping_path, devices), saved);
}

ButtonOverrides overrides_for_device(const fs::path& mapping_path, std::string_view device_key) {
  const DeviceOverrides devices = load_device_overrides(mapping_path);
  auto at = devices.find(device_key);
  if (at == devices.end()) return {};
  // Filters the returned copy alone; entries with unknown controls stay in the file.
  return known_control_overrides(at->second);
}

ButtonOverrides known_control_overrides(const ButtonOverrides& overrides) {
  ButtonOverrides known;
  for (const auto& [code, control] : overrides)
    if (auto id = control_id(control)) known.emplace(code, std::string(*id));
  return known;
}

Shared<ActiveOverrides> new_active_overrides() { return make_shared_record<ActiveOverrides>(); }

std::optional<std::string> lookup_override(Guarded<ActiveOverrides>& active, std::string_view code) {
  auto record = active.lock();
  if (!record) return std::nullopt;
  auto at = (*record)->overrides.find(code);
  if (at == (*record)->overrides.end()) return std::nullopt;
  // Returned by copy, since the record may change as soon as the lock is released.
  return at->second;
}

bool remap_device_button(const fs::path& mapping_path, Guarded<ActiveOverrides>& active,
                         std::string_view device_key, std::string_view code, std::string_view control,
                         std::optional<Status>* saved) {
  auto id = store_device_override(mapping_path, device_key, code, control, saved);
  if (!id) return false;
  // Reached even when the save failed, so the remap still works for the open pad. The lock spans
  // the key check and the change, so the controller thread cannot put another pad's record in
  // between them.
  if (auto record = active.lock(); record && (*record)->device_key == device_key)
    (*record)->overrides.insert_or_assign(std::string(code), *id);
  return true;
}

void reset_device_buttons(const fs::path& mapping_path, Guarded<ActiveOverrides>& active,
                          std::string_view device_key, std::optional<Status>* saved) {
  remove_device_overrides(mapping_path, device_key, saved);
  // Leaves device_key in place, so a later remap of the same pad still matches the record.
  if (auto record = active.lock(); record && (*record)->device_key == device_key) (*record)->overrides.clear();
}

}  // namespace trovix
