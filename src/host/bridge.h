#pragma once
// The page side of the host, shared by every platform: the script injected into the page,
// the routing of its calls (shell commands here, the rest to the application's handler), the
// page's event listeners, and the script that delivers events to them. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/invocation.h"

namespace trovix {

// What the shell commands do to the window; implemented by each platform host.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status open_url(std::string_view url) = 0;
  // Restarts the program once the current call has been answered.
  virtual void restart() = 0;
};

struct BridgeSettings {
  std::string app_version;   // answers plugin:app|version
  std::string window_label;  // the one window
};

struct PageEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class Bridge {
 public:
  // Name of the message handler the page posts to.
  static constexpr std::string_view HANDLER = "trovix";

  Bridge(BridgeSettings settings, WindowControl& window);

  void set_handler(InvokeHandler handler) { handler_ = std::move(handler); }

  // The script run at the start of every document of the page: window.__TROVIX__ with
  // invoke(command, args) -> promise and listen(event, handler) -> promise of unlisten.
  const std::string& page_script() const { return page_script_; }

  // One message from the page: {"token", "cmd", "args"}. Answers through `reply`.
  void receive(std::string_view message, Reply reply);

  // A new document replaced the page: its listeners are gone.
  void page_reset() { listeners_.clear(); }

  // Script that hands `events` to the page's listeners, in order; empty when none listens.
  std::string delivery_script(std::span<const PageEvent> events) const;

 private:
  struct Listener {
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;  // the page's callback id
  };

  void shell_command(Invocation& call);

  BridgeSettings settings_;
  WindowControl& window_;
  InvokeHandler handler_;
  std::string token_;
  std::string page_script_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace trovix
