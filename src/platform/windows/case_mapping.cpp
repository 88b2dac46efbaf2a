#include "platform/case_mapping.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace trovix {
namespace {

std::wstring utf16_of(char32_t c) {
  if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
  const char32_t v = c - 0x10000;
  return {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
}

bool is_code_point(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

char32_t simple_lower_case(char32_t c) {
  if (!is_code_point(c)) return c;
  const std::wstring in = utf16_of(c);
  wchar_t out[2] = {};
  // The invariant locale: the same mapping whatever language the user runs. Linguistic casing
  // is Unicode's simple mapping; without it the Kelvin sign and a dotted capital I stay as they are.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in.data(),
                              static_cast<int>(in.size()), out, 2, nullptr, nullptr, 0);
  if (n == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return c;
}

bool is_unicode_letter(char32_t c) {
  if (!is_code_point(c)) return false;
  const std::wstring in = utf16_of(c);
  WORD types[2] = {};
  if (!GetStringTypeW(CT_CTYPE1, in.data(), static_cast<int>(in.size()), types)) return false;
  // Windows classifies each UTF-16 unit: beyond the first plane it knows no letters.
  return in.size() == 1 && (types[0] & C1_ALPHA) != 0;
}

}  // namespace trovix
