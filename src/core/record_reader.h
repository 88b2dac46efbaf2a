#pragma once
// Reads the fields of one record of a JSON file, one field at a time and by name; the first
// error wins and names its field.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace trovix {

class RecordReader {
 public:
  // The fields of a record given as an object or as an array.
  static Result<RecordReader> open(const Json& value, std::string_view record,
                                   std::span<const json_read::Field> fields) {
    auto slots = json_read::record_fields(value, record, fields);
    if (!slots) return make_error(slots.error());
    return RecordReader(fields, std::move(*slots));
  }

  // Reads the field called `name` into `out`; an absent optional field keeps the value `out` has.
  // A name missing from the field list is a mistake of the caller, reported like a bad field so
  // that no reader can quietly take another field's value.
  template <class T, class Read>
  void read(std::string_view name, T& out, Read&& read_value) {
    if (error_) return;
    const std::size_t index = slot_of(name);
    if (index == fields_.size()) {
      error_ = json_read::in_field(name, "not a field of this record");
      return;
    }
    if (!slots_[index]) return;
    auto value = read_value(*slots_[index]);
    if (value) {
      out = std::move(*value);
    } else {
      error_ = json_read::in_field(name, value.error());
    }
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  RecordReader(std::span<const json_read::Field> fields, std::vector<const Json*> slots)
      : fields_(fields), slots_(std::move(slots)) {}

  std::size_t slot_of(std::string_view name) const {
    std::size_t i = 0;
    while (i < fields_.size() && fields_[i].name != name) ++i;
    return i;
  }

  std::span<const json_read::Field> fields_;
  std::vector<const Json*> slots_;
  std::optional<Error> error_;
};

// A reader for an enumeration whose JSON words are `words`, indexed by the enum's value.
template <class E, std::size_t N>
auto enumeration_reader(const std::array<std::string_view, N>& words) {
  return [&words](const Json& value) -> Result<E> {
    auto index = json_read::enumeration(value, words);
    if (!index) return make_error(index.error());
    return static_cast<E>(*index);
  };
}

// A reader for a list whose elements `read_element` reads.
template <class T, class Read>
auto list_reader(Read read_element) {
  return [read_element](const Json& value) { return json_read::list<T>(value, read_element); };
}

// Parses a whole JSON text and reads one record from it with `read_record`.
template <class Read>
auto read_json_text(std::string_view text, Read read_record) -> decltype(read_record(std::declval<const Json&>())) {
  auto value = parse_json(text);
  if (!value) return make_error(value.error());
  return read_record(*value);
}

}  // namespace trovix
