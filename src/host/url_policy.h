#pragma once
// Which addresses the page may reach: its own origin for navigation, and the maker's web site
// for opening in the browser.

#include <string_view>

#include "core/result.h"

namespace trovix {

// An address of the page's own origin ("app://trovix", or a debug build's development server
// "http://localhost:1420"), compared exactly; every other address is refused for navigation.
bool is_page_url(std::string_view url, std::string_view origin);

// open_url accepts only https on `allowed_host` itself: no user part, the default port, plain
// printable ASCII. Anything the parse does not understand is refused.
Status check_open_url(std::string_view url, std::string_view allowed_host);

}  // namespace trovix
