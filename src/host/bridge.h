#pragma once
// The page side of the host, shared by every platform: the script injected into the page,
// the routing of its calls (shell commands here, the rest to the application's handler), the
// page's event listeners, and the script that delivers events to them. Main thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/invocation.h"
#include "host/shell_updater.h"

namespace trovix {

// What the shell commands do to the window; implemented by each platform host.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status open_url(std::string_view url) = 0;
  // Restarts the program once the current call has been answered.
  virtual void restart() = 0;
  // Closes the window as the user would: the program leaves through its exit step.
  virtual void close() = 0;
  // Any thread: `message` reaches the page's callback `channel` (an id from transformCallback).
  virtual void send_to_channel(std::uint64_t channel, const Json& message) = 0;
  // Any thread: runs `task` on the main thread after every event and channel message sent
  // before it; dropped once the loop has ended.
  virtual void post(std::function<void()> task) = 0;
};

// How the page's script reaches the host: a WebKit message handler whose postMessage answers
// with a promise, or plain web messages (window.chrome.webview) that carry a call id.
enum class PageTransport { WebKitReply, WebMessages };

struct BridgeSettings {
  std::string app_version;   // answers plugin:app|version
  std::string window_label;  // the one window
  // Events that wait for the page: the last one that no listener heard (sent before the page
  // listened, or while it reloaded) reaches the next listener of its name.
  std::vector<std::string> kept_events = {};
  PageTransport transport = PageTransport::WebKitReply;
  std::string origin{};      // the page's origin; web messages serve only its top frame
};

struct PageEvent {
  std::string name;
  std::string payload;        // compact JSON
  std::uint64_t channel = 0;  // not 0: a message for that page callback alone, not an event
};

class Bridge {
 public:
  // Name of the message handler the page posts to.
  static constexpr std::string_view HANDLER = "trovix";

  Bridge(BridgeSettings settings, WindowControl& window);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The handler may keep a call's reply and answer it later, from any thread: the answer is
  // carried to the main thread (dropped once the bridge is gone).
  void set_handler(InvokeHandler handler) { handler_ = std::move(handler); }
  // Answers plugin:updater|check and |download_and_install; without one they are refused.
  void set_updater(std::shared_ptr<ShellUpdater> updater) { updater_ = std::move(updater); }

  // The script run at the start of every document of the page: window.__TROVIX__ with
  // invoke(command, args) -> promise, listen(event, handler) -> promise of unlisten, and
  // transformCallback(handler) -> the id a command takes as its channel (`onEvent`).
  const std::string& page_script() const { return page_script_; }

  // One message from the page: {"token", "cmd", "args"}. Answers through `reply`.
  void receive(std::string_view message, Reply reply);
  // One web message from the page: {"token", "id", "cmd", "args"}. The answer goes to `post` as
  // {"id", "ok": true, "value"} or {"id", "ok": false, "error"}; without an id it is dropped.
  void receive_message(std::string_view message, const std::function<void(std::string)>& post);

  // A new document replaced the page: its listeners and channels are gone, and answers to its
  // calls that are still on their way are dropped.
  void page_reset() {
    listeners_.clear();
    channels_.clear();
    owed_.clear();
    ++*generation_;
  }

  // Counts the page's documents; page_reset starts the next. Any thread may read it.
  std::shared_ptr<const std::atomic<std::uint64_t>> document_generation() const { return generation_; }

  // Script that hands `events` to the page's listeners, in order, after the kept events owed
  // to new listeners; empty when none listens. Keeps the last kept event that no one heard.
  std::string delivery_script(std::span<const PageEvent> events);
  // The same as one web message {"deliver": [...]}; empty when none listens.
  std::string delivery_message(std::span<const PageEvent> events);

 private:
  struct Listener {
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;  // the page's callback id
  };

  void receive_call(const Json& body, Reply reply);
  Reply for_this_document(Reply reply) const;
  std::string delivery_calls(std::span<const PageEvent> events);
  void shell_command(Invocation& call);
  void updater_command(Invocation& call);
  // The same reply, answered on this thread whichever thread answers it.
  Reply answered_here(Reply reply);

  BridgeSettings settings_;
  WindowControl& window_;
  InvokeHandler handler_;
  std::shared_ptr<ShellUpdater> updater_;
  std::string token_;
  std::string page_script_;
  std::vector<Listener> listeners_;
  std::map<std::string, std::string, std::less<>> kept_;  // payloads by event name
  struct Owed {
    std::uint64_t listener;
    std::string payload;
  };
  std::vector<Owed> owed_;  // kept events for new listeners, handed over at the next delivery
  std::vector<std::uint64_t> channels_;  // the page's callbacks that a running call reports to
  std::uint64_t next_listener_ = 1;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The window while the bridge lives, for answers that come from other threads.
  struct LateAnswers {
    explicit LateAnswers(WindowControl* w) : window(w) {}
    std::mutex mutex;
    WindowControl* window;
  };
  std::shared_ptr<LateAnswers> late_;
};

}  // namespace trovix
