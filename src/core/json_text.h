#pragma once
// JSON text appended straight to a caller's buffer, for payloads sent so often that building a
// value first would cost allocations each time. The text is the compact writer's own, byte for
// byte (core/json.h).

#include <string>
#include <string_view>

namespace trovix {

// A 32-bit float as float_json writes it: the shortest decimal that reads back as the same
// float, always with a fraction or an exponent (1.0, 0.35, 1e-7); null when not finite.
void append_json_float(std::string& out, float value);

// A JSON string: quoted, escaped, invalid UTF-8 replaced.
void append_json_string(std::string& out, std::string_view text);

inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace trovix
