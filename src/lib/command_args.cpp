/*
 * Turns a command's JSON arguments into typed values and fetches the shared records its body works
 * on. Typed getters hand a key and a decoder to read(), which looks the key up with find() and
 * turns a failure into the message in error_. Once set, error_ makes every later getter return
 * early, so the first failure is the one kept. A body can therefore read all its parameters in a
 * row and check ok() once before using them.
 */
#include "lib/command_args.h"

#include "core/record_reader.h"

namespace trovix {
namespace {

// Integers pass too and are widened, so 3 arrives as 3.0; a numeric string such as "3" is refused.
Result<double> read_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return make_error("invalid type: " + json_read::describe(value) + ", expected a number");
}

}  // namespace

// Only a view and two references are kept, so the name, the arguments and the records must outlive
// this object.
CommandArgs::CommandArgs(std::string_view command, const Json& args, const ManagedRecords& records)
    : command_(command), args_(args), records_(records) {}

// The result points into args_, so nothing is copied. Arguments that are not an object count as
// having no keys.
const Json* CommandArgs::find(std::string_view key, bool required) {
  const Json* found = nullptr;
  if (args_.is_object()) {
    // A key given twice counts with its last value, as in a plain JSON object.
    for (auto it = args_.begin(); it != args_.end(); ++it)
      if (it.key() == key) found = &it.value();
  }
  if (!found && required)
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: command " + std::string(command_) + " missing required key " + std::string(key);
  return found;
}

// T{} stands for failure but can equal a real value, such as 0 or false, so only ok() tells them
// apart.
template <class T, class Read>
T CommandArgs::read(std::string_view key, Read&& read) {
  if (error_) return T{};
  const Json* value = find(key, true);
  if (!value) return T{};
  auto decoded = read(*value);
  if (!decoded) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + decoded.error();
    return T{};
  }
  return std::move(*decoded);
}

std::string CommandArgs::text(std::string_view key) { return read<std::string>(key, json_read::string); }

std::optional<std::string> CommandArgs::optional_text(std::string_view key) {
  if (error_) return std::nullopt;
  const Json* value = find(key, false);
  if (!value) return std::nullopt;
  // The key is known to be present here, so the required lookup inside read() cannot reject it; a
  // value of the wrong type still does.
  return read<std::optional<std::string>>(key, json_read::optional_string);
}

bool CommandArgs::flag(std::string_view key) { return read<bool>(key, json_read::boolean); }
std::uint8_t CommandArgs::byte(std::string_view key) { return read<std::uint8_t>(key, json_read::u8); }
double CommandArgs::number(std::string_view key) { return read<double>(key, read_number); }
Color CommandArgs::colour(std::string_view key) { return read<Color>(key, color_from_value); }

// Never sets an error, as any JSON type is accepted.
Json CommandArgs::any(std::string_view key) {
  if (error_) return Json::object();
  const Json* value = find(key, false);
  if (!value || value->is_null()) return Json::object();
  return *value;
}

ModBehavior CommandArgs::mod_behavior(std::string_view key) {
  return read<ModBehavior>(key, enumeration_reader<ModBehavior>(MOD_BEHAVIOR_WORDS));
}
Rumble CommandArgs::rumble(std::string_view key) { return read<Rumble>(key, enumeration_reader<Rumble>(RUMBLE_WORDS)); }
NoteNaming CommandArgs::note_naming(std::string_view key) {
  return read<NoteNaming>(key, enumeration_reader<NoteNaming>(NOTE_NAMING_WORDS));
}
Binding CommandArgs::binding(std::string_view key) { return read<Binding>(key, binding_from_value); }

void CommandArgs::reject_record(std::string_view name) {
  error_ = "command `" + std::string(command_) + "` needs the managed record `" + std::string(name) +
           "`, which is not registered";
}

std::shared_ptr<AppState> CommandArgs::state() {
  if (error_) return nullptr;
  auto state = records_.state();
  if (!state) reject_record("state");
  return state;
}

std::shared_ptr<Analytics> CommandArgs::analytics() {
  if (error_) return nullptr;
  auto analytics = records_.analytics();
  if (!analytics) reject_record("analytics");
  return analytics;
}

std::filesystem::path CommandArgs::path() {
  if (error_) return {};
  auto path = records_.path();
  if (!path) {
    reject_record("path");
    return {};
  }
  return *path;
}

}  // namespace trovix
