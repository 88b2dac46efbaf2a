#include "engine/start.h"

#include <utility>

#include "engine/engine.h"
#include "hid/sdl_manager/sdl_manager.h"

namespace trovix {

void EngineStop::Ended::mark() {
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_all();
}

EngineStop::EngineStop(EngineSender engine, std::shared_ptr<Ended> ended, std::thread thread)
    : engine_(std::move(engine)), ended_(std::move(ended)), thread_(std::move(thread)) {}

EngineStop::~EngineStop() {
  if (thread_.joinable()) thread_.detach();
}

bool EngineStop::stop(std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  engine_.send(engine_message::Stop{});
  engine_.reset();
  if (!ended_) return true;
  {
    std::unique_lock ended_lock(ended_->mutex);
    if (!ended_->changed.wait_for(ended_lock, wait, [&] { return ended_->ended; })) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

namespace {

// The engine thread: runs the engine until it is asked to stop or its channel closes, then
// says so to whoever waits for it.
void engine_thread_main(EngineReceiver receiver, EngineParts parts, std::optional<std::string> port,
                        std::shared_ptr<EngineStop::Ended> ended) {
  run_engine(std::move(receiver), std::move(parts), std::move(port));
  ended->mark();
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
  auto ended = std::make_shared<EngineStop::Ended>();

  EngineParts parts{start.midi,  start.events, pad_tx,          start.mapping,
                    midi_status, pad_status,   start.analytics, rumble};
  // EngineStop waits for it at exit, with a bound.
  auto engine_thread = spawn_thread([receiver = std::move(engine_rx), parts = std::move(parts),
                                     port = std::move(start.preferred_port), ended]() mutable {
    engine_thread_main(std::move(receiver), std::move(parts), std::move(port), std::move(ended));
  });
  if (!engine_thread) return make_error(engine_thread.error());

  auto stop = std::make_shared<EngineStop>(engine_tx, ended, std::move(*engine_thread));
  return EngineHandles{std::move(pad_tx), std::move(engine_tx), std::move(midi_status),
                       std::move(pad_status), std::move(rumble), std::move(stop),
                       std::move(*controller_thread)};
}

}  // namespace trovix
