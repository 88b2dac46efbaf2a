#pragma once
// Reads the fields of one record of the mapping files, one field at a time; the first error
// wins and names its field.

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

  // Reads field `index` into `out`; an absent optional field keeps the value `out` has.
  template <class T, class Read>
  void read(std::size_t index, T& out, Read&& read_value) {
    if (error_ || !slots_[index]) return;
    auto value = read_value(*slots_[index]);
    if (value) {
      out = std::move(*value);
    } else {
      error_ = json_read::in_field(fields_[index].name, value.error());
    }
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  RecordReader(std::span<const json_read::Field> fields, std::vector<const Json*> slots)
      : fields_(fields), slots_(std::move(slots)) {}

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
