#pragma once
// Test builds only: WebKitWebDriver may drive the program's own window.

#include <webkit2/webkit2.h>

#include <string>

namespace trovix {

// Allows automation on `context`. A driver's session that asks for a web view gets `*view`,
// the main window's (created as controlled by automation on the same context); `name` and
// `version` ("1.6.0") are what the session reports as the browser.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* view, const std::string& name,
                      const std::string& version);

}  // namespace trovix
