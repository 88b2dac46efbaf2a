#pragma once
// Unicode helpers for UTF-8 text.

#include <string>
#include <string_view>

namespace trovix {

// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing Unicode White_Space. Invalid UTF-8 is never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// Full Unicode lower-casing (one-to-many mappings and the final sigma included); invalid
// UTF-8 is replaced first.
std::string to_lower_unicode(std::string_view text);

}  // namespace trovix
