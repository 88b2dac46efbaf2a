#include "engine/start.h"

#include <system_error>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "hid/sdl_manager/sdl_manager.h"

namespace trovix {
namespace {

constexpr std::string_view SPAWN_FAILED = "failed to spawn thread";

template <class Body>
bool spawn_detached(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

void EngineStop::Ended::mark() {
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_all();
}

EngineStop::EngineStop(EngineSender engine, std::shared_ptr<Ended> ended)
    : engine_(std::move(engine)), ended_(std::move(ended)) {}

bool EngineStop::stop(std::chrono::milliseconds wait) {
  {
    std::lock_guard lock(mutex_);
    engine_.send(engine_message::Stop{});
    engine_.reset();
  }
  if (!ended_) return true;
  std::unique_lock lock(ended_->mutex);
  return ended_->changed.wait_for(lock, wait, [&] { return ended_->ended; });
}

Result<EngineHandles> start_engine(EngineStart start) {
  auto [engine_tx, engine_rx] = make_channel<EngineMessage>();
  auto [pad_tx, pad_rx] = make_channel<PadCommand>();

  ControllerHandles controller{engine_tx, std::move(pad_rx), start.mapping_path, start.debug,
                               start.overrides};
  if (!spawn_detached([controller = std::move(controller)]() mutable {
        sdl_thread_main(std::move(controller));
      }))
    return make_error(std::string(SPAWN_FAILED));

  auto midi_status = make_shared_record<MidiStatus>();
  auto pad_status = make_shared_record<PadStatus>();
  auto rumble = std::make_shared<RumbleScheduler>();
  auto ended = std::make_shared<EngineStop::Ended>();

  EngineParts parts{start.midi,  start.events, pad_tx,          start.mapping,
                    midi_status, pad_status,   start.analytics, rumble};
  if (!spawn_detached([receiver = std::move(engine_rx), parts = std::move(parts),
                       port = std::move(start.preferred_port), ended]() mutable {
        run_engine(std::move(receiver), std::move(parts), std::move(port));
        ended->mark();
      }))
    return make_error(std::string(SPAWN_FAILED));

  auto stop = std::make_shared<EngineStop>(engine_tx, ended);
  return EngineHandles{std::move(pad_tx), std::move(engine_tx), std::move(midi_status),
                       std::move(pad_status), std::move(rumble), std::move(stop)};
}

}  // namespace trovix
