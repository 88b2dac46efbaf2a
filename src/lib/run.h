#pragma once
// The process's start: the application context is built on a thread with an 8 MiB stack, the
// desktop host is made from it, set-up, the commands and the exit step are attached, and the
// host's loop runs until the window is gone.

#include <cstddef>
#include <functional>

#include "host/host.h"
#include "lib/startup.h"

namespace trovix {

inline constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

struct RunSettings {
  StartupSettings startup;
  const AssetTable* assets = nullptr;  // the embedded page
  // Tests: sees each call of the page to the application's commands before it runs.
  std::function<void(const Invocation&)> observe;
  // Test builds: WebKitWebDriver drives the window.
  bool automation = false;
};

// The version, the identifier and the analytics service of this build.
StartupSettings configured_startup_settings();

// The context of the host built from the build configuration and the page.
HostSettings build_generated_context(const AssetTable& assets);

// The body of the context thread: the host's context for this run.
HostSettings context_thread_main(const RunSettings& settings);

// Test builds: whether the program was started with --automation. Always false in other builds.
bool automation_requested(int argc, char** argv);

// Runs `build` on a thread with an 8 MiB stack and waits for it. A thread that cannot start,
// or that ends by an exception, ends the process with exit code 101.
HostSettings build_on_large_stack(const std::function<HostSettings()>& build);

// Does not come back: the end of the loop is the end of the process.
[[noreturn]] void run(const RunSettings& settings);

}  // namespace trovix
