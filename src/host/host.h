#pragma once
// The desktop host: one window with a web view showing the embedded page, the command bridge
// from the page, and events to the page. One implementation per platform (GTK, Windows).

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "host/assets.h"
#include "host/invocation.h"
#include "host/shell_updater.h"

namespace trovix {

struct WindowSettings {
  std::string label = "main";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
  // Drawn behind the view (0xRRGGBB) until the page draws its own: the page's background.
  unsigned background = 0xffffff;
  // The window's icon: icon_size x icon_size RGBA pixels, rows from the top; none when empty.
  std::span<const unsigned char> icon;
  int icon_size = 0;
};

struct HostSettings {
  std::string app_version;    // what plugin:app|version answers
  std::string page_host;      // the page is served at app://<page_host>/ (Windows: https://<page_host>.localhost/)
  // Debug builds only: the page comes from this development server ("http://localhost:1420")
  // instead of the embedded files, and its origin is the page's own.
  std::string dev_server;
  std::string url_host;       // open_url opens https addresses on this host only
  WindowSettings window;
  const AssetTable* assets = nullptr;
  std::filesystem::path web_data_folder;  // the web view's storage; empty: its default place
  // Test builds: the window may be driven by WebKitWebDriver (started with --automation).
  bool automation = false;
  // Events whose last one, sent while the page did not listen, reaches its next listener.
  std::vector<std::string> kept_events = {};
};

class Host {
 public:
  virtual ~Host() = default;

  // Registration, before run().
  // Called once on the main thread when the loop is ready, before the page loads: no command
  // arrives before it returns.
  virtual void on_setup(std::function<void()> hook) = 0;
  // Every call of the page that is not a shell command (names outside "plugin:"), on the main
  // thread, one at a time.
  virtual void on_invoke(InvokeHandler handler) = 0;
  // The window is gone (closed by the user, or by close()).
  virtual void on_window_destroyed(std::function<void(std::string_view label)> callback) = 0;
  // The loop has ended; called once, after the window is gone.
  virtual void on_exit(std::function<void()> callback) = 0;
  // Answers the page's update commands; without one they are refused.
  virtual void set_updater(std::shared_ptr<ShellUpdater> updater) = 0;

  // Opens the window, runs the loop on the calling (main) thread until the window is gone,
  // and returns the process exit code.
  virtual int run() = 0;

  // Main thread, while running.
  virtual Status set_always_on_top(bool on) = 0;
  // https on the configured host only; opens in the default browser.
  virtual Status open_url(std::string_view url) = 0;
  // Closes the window and starts the program again with the same arguments.
  virtual void restart() = 0;
  // Closes the window as the user would.
  virtual void close() = 0;

  // Any thread: brings the window to the front, restored when minimised (a later start of the
  // program asks for it); nothing once the window is gone.
  virtual void present() = 0;

  // Any thread: `payload` reaches every listener of `event` on the page, in emission order.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The same, as a sink safe to keep on any thread, also after the host is gone (then it does
  // nothing).
  virtual std::shared_ptr<EventSink> event_sink() = 0;
};

// The platform's host; fails when no display can be opened.
Result<std::unique_ptr<Host>> make_host(HostSettings settings);

}  // namespace trovix
