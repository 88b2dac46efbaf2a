#include "host/gtk/automation.h"

#include <cstdio>

namespace trovix {
namespace {

struct Target {
  WebKitWebView* const* view;
  std::string name;
  std::string version;
};

WebKitWebView* main_view(WebKitAutomationSession*, gpointer target) {
  return *static_cast<Target*>(target)->view;
}

void session_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer target_pointer) {
  auto* target = static_cast<Target*>(target_pointer);
  unsigned major = 0, minor = 0, micro = 0;
  (void)std::sscanf(target->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  // The session reads its browser's name and version here, in this handler.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&main_view), target);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* const* view, const std::string& name,
                      const std::string& version) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the process: the context may start a session at any time.
  auto* target = new Target{view, name, version};
  g_signal_connect(context, "automation-started", G_CALLBACK(&session_started), target);
}

}  // namespace trovix
