// The host on Windows until its web view exists: set-up runs (configuration, engine, controller
// thread, commands), then the program stops where the window would open, saying why.

#include <cstdio>

#include "host/host.h"

namespace trovix {
namespace {

// The one reason given throughout: run() prints it after set-up, and the calls that need a window
// return it as their error.
constexpr std::string_view NO_WINDOW = "the window is not built for Windows yet";

// Drops what it is given, so code holding a sink can emit without checking whether a page exists.
class QuietSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

class WindowlessHost final : public Host {
 public:
  explicit WindowlessHost(HostSettings settings) : settings_(std::move(settings)) {}

  void on_setup(std::function<void()> hook) override { setup_ = std::move(hook); }
  void on_invoke(InvokeHandler) override {}
  void on_window_destroyed(std::function<void(std::string_view)> callback) override { destroyed_ = std::move(callback); }
  void on_exit(std::function<void()> callback) override { exit_ = std::move(callback); }
  void set_updater(std::shared_ptr<ShellUpdater>) override {}

  int run() override {
    // Each hook may be unset, and calling an empty std::function would throw.
    if (setup_) setup_();
    // The precision argument must be an int, and it bounds the read because a string_view promises
    // no terminator.
    std::fprintf(stderr, "%s %s: set-up is done, but %.*s; stopping.\n", settings_.window.title.c_str(),
                 settings_.app_version.c_str(), static_cast<int>(NO_WINDOW.size()), NO_WINDOW.data());
    // Same order as a real window's end: destroyed with the label first, then exit.
    if (destroyed_) destroyed_(settings_.window.label);
    if (exit_) exit_();
    // Non-zero even though set-up succeeded, since no window was shown.
    return 1;
  }

  Status set_always_on_top(bool) override { return make_error(std::string(NO_WINDOW)); }
  Status open_url(std::string_view) override { return make_error(std::string(NO_WINDOW)); }
  void restart() override {}
  void close() override {}
  void emit(std::string_view, const Json&) override {}
  std::shared_ptr<EventSink> event_sink() override { return sink_; }

 private:
  HostSettings settings_;
  std::function<void()> setup_;
  std::function<void(std::string_view)> destroyed_;
  std::function<void()> exit_;
  // Shared ownership lets a sink handed out outlive the host.
  std::shared_ptr<QuietSink> sink_ = std::make_shared<QuietSink>();
};

}  // namespace

Result<std::unique_ptr<Host>> make_host(HostSettings settings) {
  return std::unique_ptr<Host>(std::make_unique<WindowlessHost>(std::move(settings)));
}

}  // namespace trovix
