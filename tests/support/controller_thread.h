/*
 * Makes two channels, moves one end of each into a new thread running sdl_thread_main, and returns
 * the opposite ends with that thread, so the caller receives engine messages and sends pad
 * commands.
 */
#pragma once
// The controller thread started on fresh channels, as start-up starts it; request_stop() on the
// thread ends it within a pass.

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

#include "hid/sdl_manager/sdl_manager.h"

namespace trovix {

struct RunningController {
  EngineReceiver engine;
  PadSender pad_commands;
  // Declared last so it is destroyed first: its destructor requests stop and joins while both
  // channel ends above still exist.
  std::jthread thread;
};

inline RunningController start_controller(std::filesystem::path mapping_path, PassClock& clock,
                                          std::shared_ptr<std::atomic<bool>> debug = std::make_shared<std::atomic<bool>>(false),
                                          Shared<ActiveOverrides> overrides = new_active_overrides()) {
  auto [engine_tx, engine_rx] = make_channel<EngineMessage>();
  auto [pad_tx, pad_rx] = make_channel<PadCommand>();
  ControllerHandles handles{std::move(engine_tx), std::move(pad_rx), std::move(mapping_path), std::move(debug),
                            std::move(overrides)};
  // The clock is captured by reference, so it must outlive the thread; mutable lets the body move
  // the handles out of the closure.
  std::jthread thread([h = std::move(handles), &clock](std::stop_token stop) mutable {
    sdl_thread_main(std::move(h), clock, std::move(stop));
  });
  return {std::move(engine_rx), std::move(pad_tx), std::move(thread)};
}

}  // namespace trovix
