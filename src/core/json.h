#pragma once
// JSON reading and writing rules shared by every stored record and every command argument.
//
// Reading: one value, only white space around it, nested at most JSON_NESTING_LIMIT deep; objects keep every member in text order,
// repeated keys included, so a record reader can reject a known key given twice.
// Records may be given as an object (keys matched exactly, unknown keys skipped) or as an
// array of their fields in declaration order. Errors name the field where they happened.
//
// Writing: records are built as insertion-ordered objects; the pretty layout indents by two
// blanks, the compact one has no white space; invalid UTF-8 in strings is replaced.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace trovix {

using Json = nlohmann::ordered_json;

// How deep values may nest in anything read: far deeper than anything the program writes,
// and shallow enough that no reader, copy or writer of a value runs out of stack.
inline constexpr std::size_t JSON_NESTING_LIMIT = 128;

// The whole text must be one value: a byte-order mark, a NUL byte or anything but white space
// around it, or nesting beyond the limit, is an error.
Result<Json> parse_json(std::string_view text);

std::string to_pretty_json(const Json& value);
std::string to_compact_json(const Json& value);

// A 32-bit float as the shortest decimal that reads back as the same float (1.0, 0.35);
// non-finite values become null.
Json float_json(float value);

namespace json_read {

struct Field {
  std::string_view name;
  bool required;
};

// The members of a record given as an object or an array, one slot per field in declaration
// order; a slot is null when an optional field is absent.
Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view record,
                                               std::span<const Field> fields);

// Prefixes an error with the place it happened ("bindings[3].target: ...").
Error in_field(std::string_view field, const std::string& error);
Error in_index(std::size_t index, const std::string& error);

Result<std::uint8_t> u8(const Json& value);
Result<std::uint32_t> u32(const Json& value);
Result<bool> boolean(const Json& value);
Result<std::string> string(const Json& value);
Result<std::optional<std::string>> optional_string(const Json& value);

// An enumeration given as its word or as a one-key object {"word": null}; returns the index
// of the word in `words`.
Result<std::size_t> enumeration(const Json& value, std::span<const std::string_view> words);

// Reads each element of an array with `read`.
template <class T, class Read>
Result<std::vector<T>> list(const Json& value, Read&& read) {
  if (!value.is_array()) return make_error("expected an array");
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read(value[i]);
    if (!item) return in_index(i, item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// A short description of a JSON value's type for error texts.
std::string describe(const Json& value);

}  // namespace json_read
}  // namespace trovix
