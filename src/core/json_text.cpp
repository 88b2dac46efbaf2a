#include "core/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/json.h"

namespace trovix {

namespace {

// The double nearest a decimal: one correctly rounded division or multiplication when the
// digits and the power of ten are both exact doubles, else the library's slower reading.
double nearest_double(const char* text, const char* end) {
  auto library = [&] {
    double value = 0.0;
    std::from_chars(text, end, value);
    return value;
  };
  constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::uint64_t digits = 0;
  int count = 0, exponent = 0;
  bool negative = false, point = false;
  const char* p = text;
  if (p < end && *p == '-') negative = (++p, true);
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (digits == 0 && *p == '0') {
      if (point) --exponent;
      continue;
    }
    if (++count > 15) return library();
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    if (point) --exponent;
  }
  if (p < end) {
    int power = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, power);
    exponent += power;
  }
  if (exponent < -22 || exponent > 22) return library();
  const double magnitude = static_cast<double>(digits);
  const double value = exponent < 0 ? magnitude / POWERS[-exponent] : magnitude * POWERS[exponent];
  return negative ? -value : value;
}

// The bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto PLAIN = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // As float_json: the double nearest the float's shortest decimal, printed by the value
  // writer's own number printer (which allocates nothing), then its exponent without the sign
  // of a positive power and without leading zeros ("1e-07" is "1e-7", "1e+20" is "1e20").
  char shortest[32];
  const double nearest = nearest_double(shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr);
  char text[64];
  const char* const end = nlohmann::detail::to_chars(text, text + sizeof text, nearest);
  const char* p = text;
  while (p < end && *p != 'e') ++p;
  out.append(text, static_cast<std::size_t>(p - text));
  if (p == end) return;
  out += *p++;
  if (*p == '-') out += *p;
  if (*p == '-' || *p == '+') ++p;
  while (p + 1 < end && *p == '0') ++p;
  out.append(p, static_cast<std::size_t>(end - p));
}

void append_json_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (!PLAIN[static_cast<unsigned char>(c)]) {
      // Escapes and UTF-8 checks are rare here (control ids are plain words): the value writer does them.
      out += to_compact_json(Json(text));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace trovix
