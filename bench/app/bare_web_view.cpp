// The floor the program's window is measured against: a WebKitGTK window of the program's size,
// drawn without the GPU as the program draws, whose page posts one message. Writes the time of
// that message (milliseconds since the epoch) to the file it is given, then stays until closed.
//   bare_web_view <file>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "config/app_config.h"

namespace {

constexpr const char* PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
    "<script>window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>";

void message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer file) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (std::FILE* out = std::fopen(static_cast<const char*>(file), "a")) {
    std::fprintf(out, "%.1f ready\n", std::chrono::duration<double, std::milli>(now).count());
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_web_view <file>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(message), argv[1]);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(trovix::config::WINDOW_TITLE).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), trovix::config::WINDOW_WIDTH, trovix::config::WINDOW_HEIGHT);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "app://bare/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
