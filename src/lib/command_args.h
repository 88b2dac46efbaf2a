#pragma once
// Decoding one command's parameters, in order, from its JSON argument object and the
// managed records. The first parameter that cannot be decoded stops the decoding: later
// reads return empty values without looking, and error() names the key (or the record) and
// the command with the reason.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "lib/managed_records.h"
#include "mapping/mapping.h"

namespace trovix {

class CommandArgs {
 public:
  // `args` is the invocation's argument object; keys not asked for are ignored.
  CommandArgs(std::string_view command, const Json& args, const ManagedRecords& records);

  std::string text(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);  // absent or null: none
  bool flag(std::string_view key);
  std::uint8_t byte(std::string_view key);
  double number(std::string_view key);
  Color colour(std::string_view key);
  Json any(std::string_view key);  // absent or null: {}
  ModBehavior mod_behavior(std::string_view key);
  Rumble rumble(std::string_view key);
  NoteNaming note_naming(std::string_view key);
  Binding binding(std::string_view key);

  std::shared_ptr<AppState> state();          // "state"
  std::shared_ptr<Analytics> analytics();     // "analytics"
  std::filesystem::path path();               // "path"

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }

 private:
  // The value under the key, or none; absent and required rejects.
  const Json* find(std::string_view key, bool required);
  template <class T, class Read>
  T read(std::string_view key, Read&& read);
  void reject_record(std::string_view name);

  std::string_view command_;
  const Json& args_;
  const ManagedRecords& records_;
  std::optional<std::string> error_;
};

}  // namespace trovix
