/*
 * Reads UTF-8 through one strict decoder that takes a single sequence from the front of a text;
 * trimming, validation, repair and lower-casing all build on it. For the back of a text, a second
 * decoder steps back to the last lead byte and runs the first one from there. Trimming and
 * validation stop at a malformed sequence, while repair and lower-casing put U+FFFD for the bad
 * byte and go on.
 */
#include "core/unicode.h"

#include <optional>
#include <vector>

#include "platform/case_mapping.h"

namespace trovix {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of the text.
std::optional<Decoded> decode_first(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  char32_t cp;
  // The smallest code point that needs this many bytes; a lower result is an overlong form, such
  // as C0 80 for U+0000.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates are refused too, though their bytes have the right shape: ED A0 80 comes to 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// Length of the well-formed sequence that ends at the end of the text, or 0.
std::optional<Decoded> decode_last(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto lead = static_cast<unsigned char>(text[text.size() - length]);
    if ((lead & 0xC0) == 0x80) continue;
    auto decoded = decode_first(text.substr(text.size() - length));
    // The sequence must fill the text to its end: "A" followed by a stray 80 finds its lead at
    // length 2 but decodes only 1 byte, so there is no last character.
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

// Checks neither for surrogates nor for values above 0x10FFFF; the caller must pass a valid code
// point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

std::vector<char32_t> decode_lossy(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    auto d = decode_first(text);
    out.push_back(d ? d->code_point : REPLACEMENT);
    // A malformed sequence costs one byte, not the length its lead byte announced, so a good
    // character right after it survives: E2 82 41 gives U+FFFD, U+FFFD, A.
    text.remove_prefix(d ? d->length : 1);
  }
  return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (auto d = decode_first(text)) {
    if (!is_unicode_white_space(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (auto d = decode_last(text)) {
    if (!is_unicode_white_space(d->code_point)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_first(text);
    if (!d) return false;
    text.remove_prefix(d->length);
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (char32_t c : decode_lossy(text)) append_utf8(out, c);
  return out;
}

std::string to_lower_unicode(std::string_view text) {
  const auto chars = decode_lossy(text);
  std::string out;
  // Only a first estimate, as lower-casing can lengthen the text: U+0130 takes two bytes and its
  // replacement three.
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0x0130) {
      // The one unconditional mapping to two code points: dotted capital I.
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (c == 0x03A3) {
      // Capital sigma ending a word becomes the final form.
      const bool ends_word = i > 0 && is_unicode_letter(chars[i - 1]) &&
                             (i + 1 == chars.size() || !is_unicode_letter(chars[i + 1]));
      // Judged by the neighbours in the input, not in the lowered output. A sigma standing alone
      // has no letter before it and takes the ordinary form, U+03C3.
      append_utf8(out, ends_word ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, simple_lower_case(c));
    }
  }
  return out;
}

}  // namespace trovix
