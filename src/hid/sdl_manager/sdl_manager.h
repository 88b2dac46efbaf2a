#pragma once
// The controller thread: the only code that talks to SDL. It opens one gamepad at a time,
// polls it, sends what changed to the engine and carries out light-bar and rumble commands.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "core/guarded.h"
#include "core/result.h"
#include "messages/engine_messages.h"
#include "hid/sdl_manager/device_overrides.h"

namespace trovix {

inline constexpr std::chrono::milliseconds POLL_INTERVAL_MS{6};
inline constexpr std::uint32_t RUMBLE_DURATION_MS = 90;
inline constexpr std::chrono::milliseconds LIGHT_BAR_REFRESH_MS{150};
inline constexpr std::uint8_t SDL_SOURCE = 1;

// What start-up hands the thread; it owns all of it from then on.
struct ControllerHandles {
  EngineSender engine;
  PadReceiver pad_commands;
  std::filesystem::path mapping_path;  // controllers.json lies beside it
  std::shared_ptr<std::atomic<bool>> debug;
  Shared<ActiveOverrides> overrides;
};

// Where the loop takes its time from: the steady clock in the program.
class PassClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~PassClock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

PassClock& steady_pass_clock();

// Success once the engine can no longer be reached or `stop` is requested (the pass under
// way ends first); SDL's error text when SDL cannot be used. Quits SDL for the whole process
// before it returns.
Status run_sdl_manager(ControllerHandles& handles, PassClock& clock = steady_pass_clock(),
                       std::stop_token stop = {});

// The thread body: run_sdl_manager, then the notice "SDL unavailable: …" when it failed.
void sdl_thread_main(ControllerHandles handles, PassClock& clock = steady_pass_clock(),
                     std::stop_token stop = {});

}  // namespace trovix
