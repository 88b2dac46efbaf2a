#include "engine/start.h"

#include <utility>

#include "engine/engine.h"
#include "hid/sdl_manager/sdl_manager.h"

namespace trovix {
namespace {

// The engine thread: runs the engine until it is asked to stop or its channel closes; the
// engine closes the MIDI output on its way out.
void engine_thread_main(EngineReceiver receiver, EngineParts parts, std::optional<std::string> port) {
  run_engine(std::move(receiver), std::move(parts), std::move(port));
}

}  // namespace

Result<EngineHandles> start_engine(EngineStart start) {
  auto [engine_tx, engine_rx] = make_channel<EngineMessage>();
  auto [pad_tx, pad_rx] = make_channel<PadCommand>();

  ControllerHandles controller{engine_tx, std::move(pad_rx), start.mapping_path, start.debug,
                               start.overrides};
  auto controller_thread = OwnedThread::start([controller = std::move(controller)](std::stop_token stop) mutable {
    sdl_thread_main(std::move(controller), steady_pass_clock(), std::move(stop));
  });
  if (!controller_thread) return make_error(controller_thread.error());

  auto midi_status = make_shared_record<MidiStatus>();
  auto pad_status = make_shared_record<PadStatus>();
  auto rumble = std::make_shared<RumbleScheduler>();

  EngineParts parts{start.midi,  start.events, pad_tx,          start.mapping,
                    midi_status, pad_status,   start.analytics, rumble};
  // Held, never detached at start: the Windows thread library can crash a thread that starts
  // while a detached one ends.
  auto engine_thread = OwnedThread::start(
      [receiver = std::move(engine_rx), parts = std::move(parts), port = std::move(start.preferred_port)](
          std::stop_token) mutable { engine_thread_main(std::move(receiver), std::move(parts), std::move(port)); },
      [engine_tx]() mutable { engine_tx.send(engine_message::Stop{}); });
  if (!engine_thread) return make_error(engine_thread.error());

  return EngineHandles{std::move(pad_tx), std::move(engine_tx), std::move(midi_status),
                       std::move(pad_status), std::move(rumble), std::move(*engine_thread),
                       std::move(*controller_thread)};
}

}  // namespace trovix
