#pragma once
// The operating system's Unicode character data, the same whatever locale the process runs in.

namespace trovix {

// The simple (one-to-one) lower-case mapping of a code point; the code point itself when it
// has none or the system offers no Unicode data.
char32_t simple_lower_case(char32_t c);

// True for a letter (Unicode Alphabetic); false when the system offers no Unicode data.
bool is_unicode_letter(char32_t c);

}  // namespace trovix
