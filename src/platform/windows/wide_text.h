#pragma once
// Windows speaks UTF-16; everything of ours is UTF-8. Every call into Windows converts here.

#include <string>
#include <string_view>

namespace trovix {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view text);

// The text of a Windows error code (GetLastError, HRESULT, WinHTTP's codes), without the line
// break Windows ends it with; "error <code>" when Windows has no text for it.
std::string windows_error_text(unsigned long code);

// A system message as text without its inserts ("%1", "%2!s!"), which only the caller could
// fill, and with the blanks and empty quotes they leave tidied; escapes become their character.
std::wstring without_inserts(std::wstring_view text);

}  // namespace trovix
