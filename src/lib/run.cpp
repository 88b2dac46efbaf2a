#include "lib/run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "analytics/service.h"
#include "engine/events.h"
#include "config/app_config.h"
#include "lib/app_window.h"
#include "lib/command_bridge.h"
#include "lib/exit_step.h"
#include "lib/updater_shell.h"
#include "core/log.h"
#include "platform/folders.h"
#include "platform/single_instance.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace trovix {
namespace {

// What set-up asks of the desktop host and this machine.
class HostSetupShell final : public SetupShell {
 public:
  HostSetupShell(ManagedRecords& records, std::shared_ptr<EventSink> events)
      : records_(records), events_(std::move(events)) {}

  Result<std::filesystem::path> configuration_folder(std::string_view identifier) override {
    return trovix::configuration_folder(identifier, config::IDENTIFIER);
  }
  ManagedRecords& records() override { return records_; }
  std::shared_ptr<EventSink> events() override { return events_; }
  std::shared_ptr<MidiBackend> midi() override { return make_system_midi_backend(); }

 private:
  ManagedRecords& records_;
  std::shared_ptr<EventSink> events_;
};

// Only a debug build has a development server to go to, and only when asked.
std::string dev_server() {
  const char* wanted = std::getenv("TROVIX_DEV_SERVER");
  if (config::DEV_SERVER.empty() || !wanted || std::string_view(wanted) != "1") return {};
  return std::string(config::DEV_SERVER);
}

}  // namespace

StartupSettings configured_startup_settings() {
  const auto service = configured_analytics_service();
  StartupSettings settings;
  settings.version = config::VERSION;
  settings.identifier = config::IDENTIFIER;
  settings.os = std::string(system_name());
  settings.analytics_host = service.host;
  settings.analytics_key = service.api_key;
  return settings;
}

HostSettings build_generated_context(const AssetTable& assets) {
  return HostSettings{.app_version = std::string(config::VERSION),
                      .page_host = std::string(config::PAGE_HOST),
                      .dev_server = dev_server(),
                      .url_host = std::string(config::MAKER_HOST),
                      .window = app_window(),
                      .assets = &assets,
                      .web_data_folder = {},
                      .automation = false,
                      // The notice of a start without MIDI goes out before the page listens.
                      .kept_events = {std::string(event_name::ENGINE_NOTICE)}};
}

bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef TROVIX_AUTOMATION
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") return true;
#endif
  return false;
}

HostSettings build_on_large_stack(const std::function<HostSettings()>& build) {
  std::optional<HostSettings> context;
  std::string failure;
  const auto started = run_on_thread_with_stack(CONTEXT_STACK_SIZE, [&] {
    try {
      context = build();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (started) fatal("unable to create thread with 8MiB stack: " + started.message());
  if (!context) fatal("building the application context failed: " + failure);
  return std::move(*context);
}

HostSettings context_thread_main(const RunSettings& settings) {
  HostSettings context = build_generated_context(*settings.assets);
  context.automation = settings.automation;
  // Windows' web view keeps its data beside the executable unless told otherwise, where a user
  // may not write. It is a browser's cache: local application data, which roaming profiles leave
  // on the machine (the configuration stays in the roaming folder).
  if (system_name() == "windows")
    if (auto folder = app_local_data_folder(config::IDENTIFIER)) context.web_data_folder = *folder / "EBWebView";
  return context;
}

// One copy at a time: a later start brings the running copy's window to the front and ends
// here. A system that refuses the means of telling runs the program as if alone.
std::unique_ptr<InstanceClaim> claim_or_end() {
  auto folder = configuration_folder(config::IDENTIFIER, config::IDENTIFIER);
  if (!folder) return nullptr;
  auto claim = claim_single_instance(*folder);
  if (!claim) {
    log_line("cannot tell whether Trovix already runs: " + claim.error());
    return nullptr;
  }
  if (!*claim) {
    log_line("Trovix is already running: its window was brought to the front");
    std::fflush(nullptr);
    end_process(0);
  }
  return std::move(*claim);
}

void run(const RunSettings& settings) {
  std::unique_ptr<InstanceClaim> claim = claim_or_end();
  auto made = make_host(build_on_large_stack([&] { return context_thread_main(settings); }));
  if (!made) fatal("error while running the application: " + made.error());
  Host& host = **made;
  AppHandle app;
  std::atomic<bool> window_open{false};
  if (claim)
    claim->on_show_request([&host, &window_open] {
      if (!window_open) return false;
      log_line("another start of Trovix: showing the window");
      host.present();
      return true;
    });

  host.on_window_destroyed([&app, &window_open](std::string_view label) {
    window_open = false;
    on_window_event(app, label, WindowEvent::Destroyed);
  });
  host.on_setup([&] {
    window_open = true;
    HostSetupShell shell(app.records, host.event_sink());
    auto outcome = setup(shell, settings.startup);
    app.engine = std::move(outcome.engine);
    app.controller = std::move(outcome.controller);
    app.daw_detection = std::move(outcome.daw_detection);
  });
  host.on_invoke([&app, &settings](Invocation& call) {
    if (settings.observe) settings.observe(call);
    return dispatch_command(call, app.records);
  });
  // The claim goes after the exit step, before a restart starts the program again.
  host.on_exit([&app, &claim] {
    on_run_event(app, RunEvent::Exit);
    claim.reset();
  });
  host.set_updater(configured_shell_updater(config::VERSION, config::IDENTIFIER));

  const int code = host.run();
  std::fflush(nullptr);
  // An engine that missed its bound at exit, and the analytics client's detached threads, may
  // still run: nothing may be torn down under them.
  end_process(code);
}

}  // namespace trovix
