/*
 * Turns text into Json values and back, and reads typed data out of those values. parse_json
 * drives the library's event parser into a builder that keeps repeated keys, which is what lets
 * record_fields notice a field given twice. The json_read functions return a value or an error
 * text, and in_field and in_index add the place while that error travels outward. Text output
 * passes through dump, which also shortens exponents.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>

namespace trovix {
namespace {

// Builds a Json value from the parser's events, appending object members instead of
// overwriting them so that repeated keys stay visible.
class KeepAllMembers : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::string error;

  // put returns the address of the stored value, which is never null, so as a bool it tells the
  // parser to go on.
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  // One string is enough for all depths: the value that follows takes the key through put, even
  // when it is a container, before a nested key can arrive.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto at = error.find("] "); error.starts_with("[json.exception") && at != std::string::npos)
      error.erase(0, at + 2);
    return false;
  }

 private:
  // Stores a value as the root, as the next array element or under the pending key, and returns
  // its address. Those addresses may stay on stack_ because a parent's storage grows only while
  // the parent is on top, when its earlier children are already closed.
  Json* put(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Json::array_t&>().back();
    }
    // The ordered map's own emplace skips a key it already holds. Appending to the vector beneath
    // it keeps both members of {"a":1,"a":2}.
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool open(Json container) {
    // Tested before the push, so 128 open containers are accepted and the 129th stops the parse.
    if (stack_.size() == JSON_NESTING_LIMIT) {
      error = "nesting deeper than " + std::to_string(JSON_NESTING_LIMIT) + " levels";
      return false;
    }
    stack_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // The open containers from the root inwards; the last one receives the next value.
  std::vector<Json*> stack_;
  std::string key_;
};

// The library pads exponents to two digits with a sign ("1e-05", "1e+20"); the shortest text
// that reads back has neither ("1e-5", "1e20"). Only numbers have a digit before an 'e'.
void shorten_exponents(std::string& text) {
  bool in_string = false;
  // Rewrites in place: characters are only dropped, so out never overtakes the reading position.
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    text[out++] = c;
    if (in_string) {
      // An escaped character is copied together with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < text.size()) text[out++] = text[++i];
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == 'e' && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') {
      // For "1e-05" the minus is kept, the zero skipped and the 5 copied on the next round, giving
      // "1e-5". A zero goes only while another digit follows it, so the exponent never loses its
      // last digit.
      if (i + 1 < text.size() && text[i + 1] == '-') text[out++] = text[++i];
      else if (i + 1 < text.size() && text[i + 1] == '+') ++i;
      while (i + 2 < text.size() && text[i + 1] == '0' && text[i + 2] >= '0' && text[i + 2] <= '9') ++i;
    }
  }
  text.resize(out);
}

std::string dump(const Json& value, int indent) {
  // Without the replace handler, dump throws on invalid UTF-8. An indent of -1 puts everything on
  // one line.
  std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  shorten_exponents(text);
  return text;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The parser skips a leading byte-order mark and takes a NUL byte for the end of the text.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("a byte-order mark is not JSON");
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return make_error("NUL byte at offset " + std::to_string(nul));
  KeepAllMembers builder;
  // The final true makes the parser reject text after the value.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return make_error(builder.error.empty() ? "invalid JSON" : builder.error);
  // A member is not moved implicitly on return; without std::move the whole tree would be copied.
  return std::move(builder.root);
}

std::string to_pretty_json(const Json& value) { return dump(value, 2); }
std::string to_compact_json(const Json& value) { return dump(value, -1); }

Json float_json(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  char buffer[32];
  // Widening 0.35f directly would print 0.3499999940395355; going through the text "0.35" prints
  // 0.35.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  // The double nearest the float's shortest decimal prints as that same decimal.
  double nearest = 0.0;
  std::from_chars(buffer, end, nearest);
  return Json(nearest);
}

namespace json_read {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + dump(value, -1);
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
  }
}

// Errors with a place read "at bindings[3].target.channel: <what went wrong>".
namespace {
constexpr std::string_view kAt = "at ";

// Builds the path from the inside out: "expected a string" becomes "at [3]: expected a string",
// then "at bindings[3]: expected a string". A dot is put in unless the rest starts with an index.
// An error that already starts with "at " is taken to carry a place, so plain messages must not
// begin that way.
Error with_place(std::string segment, const std::string& error) {
  if (!error.starts_with(kAt)) return make_error(std::string(kAt) + segment + ": " + error);
  std::string_view rest = std::string_view(error).substr(kAt.size());
  return make_error(std::string(kAt) + segment + (rest.starts_with("[") ? "" : ".") + std::string(rest));
}
}  // namespace

Error in_field(std::string_view field, const std::string& error) {
  return with_place(std::string(field), error);
}

Error in_index(std::size_t index, const std::string& error) {
  return with_place("[" + std::to_string(index) + "]", error);
}

Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view record,
                                               std::span<const Field> fields) {
  // The slots point into `value`, which must outlive them. An explicit null fills its slot; only
  // an absent field leaves a null pointer.
  std::vector<const Json*> slots(fields.size(), nullptr);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (key != fields[i].name) continue;
        if (slots[i]) return make_error("duplicate field `" + std::string(fields[i].name) + "`");
        slots[i] = &member;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!slots[i] && fields[i].required)
        return make_error("missing field `" + std::string(fields[i].name) + "`");
    return slots;
  }
  if (value.is_array()) {
    // In the array form position decides the field, so the order of `fields` is part of the
    // format. With a required and an optional field, [1] leaves the second slot null, while []
    // fails naming the first.
    if (value.size() > fields.size())
      return make_error("invalid length " + std::to_string(value.size()) + ", expected " +
                        std::string(record) + " with at most " + std::to_string(fields.size()) +
                        " elements");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < value.size()) {
        slots[i] = &value[i];
      } else if (fields[i].required) {
        return make_error("invalid length " + std::to_string(value.size()) + ", expected " +
                          std::string(record) + " with field `" + std::string(fields[i].name) + "`");
      }
    }
    return slots;
  }
  return make_error("invalid type: " + describe(value) + ", expected " + std::string(record));
}

namespace {

// The parser stores non-negative integers as unsigned and negative ones as signed. For u8, 256
// fails the range check and -1 reaches the second branch, both as invalid values, while 1.0 is an
// invalid type. The unsigned test must come first, since is_number_integer holds for both kinds.
template <class T>
Result<T> unsigned_integer(const Json& value, std::uint64_t max, std::string_view name) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= max) return static_cast<T>(v);
    return make_error("invalid value: integer `" + value.dump() + "`, expected " + std::string(name));
  }
  if (value.is_number_integer())
    return make_error("invalid value: integer `" + value.dump() + "`, expected " + std::string(name));
  return make_error("invalid type: " + describe(value) + ", expected " + std::string(name));
}

}  // namespace

Result<std::uint8_t> u8(const Json& value) { return unsigned_integer<std::uint8_t>(value, 255, "u8"); }

Result<std::uint32_t> u32(const Json& value) {
  return unsigned_integer<std::uint32_t>(value, 4294967295u, "u32");
}

Result<bool> boolean(const Json& value) {
  // Nothing is converted: 0, 1 and "true" are errors.
  if (value.is_boolean()) return value.get<bool>();
  return make_error("invalid type: " + describe(value) + ", expected a boolean");
}

Result<std::string> string(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return make_error("invalid type: " + describe(value) + ", expected a string");
}

Result<std::optional<std::string>> optional_string(const Json& value) {
  // Null is a success that holds an empty optional, distinct from the error below.
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return make_error("invalid type: " + describe(value) + ", expected a string or null");
}

// Callers get a position, so the order of `words` must match what they map it to. The comparison
// is exact, including case.
Result<std::size_t> enumeration(const Json& value, std::span<const std::string_view> words) {
  const std::string* text = nullptr;
  if (value.is_string()) {
    text = &value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    text = &value.begin().key();
  } else {
    return make_error("invalid type: " + describe(value) + ", expected a variant name");
  }
  for (std::size_t i = 0; i < words.size(); ++i)
    if (*text == words[i]) return i;
  std::string expected;
  for (std::size_t i = 0; i < words.size(); ++i)
    expected += (i ? ", `" : "`") + std::string(words[i]) + "`";
  return make_error("unknown variant `" + *text + "`, expected one of " + expected);
}

}  // namespace json_read
}  // namespace trovix
