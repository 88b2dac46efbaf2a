#pragma once
// The application state that the commands reach: the mapping path, the shared records, the
// debug flag, the live button overrides, the two channel senders and the rumble player.
// Each shared record has its own lock; the state itself is never locked or replaced.

#include <atomic>
#include <filesystem>
#include <memory>

#include "core/guarded.h"
#include "messages/engine_messages.h"
#include "messages/midi_status.h"
#include "engine/rumble.h"
#include "engine/start.h"
#include "hid/sdl_manager/device_overrides.h"
#include "lib/save_report.h"
#include "mapping/mapping.h"
#include "mapping/storage.h"

namespace trovix {

using DebugFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  AppState(std::filesystem::path mapping_path, Shared<Mapping> mapping, Shared<Settings> settings,
           Shared<MidiStatus> midi_status, Shared<PadStatus> pad_status, DebugFlag debug,
           Shared<ActiveOverrides> overrides, PadSender pad_tx, EngineSender engine_tx,
           std::shared_ptr<RumblePlayer> rumble, std::shared_ptr<SaveReport> saves = std::make_shared<SaveReport>())
      : mapping_path(std::move(mapping_path)),
        mapping(std::move(mapping)),
        settings(std::move(settings)),
        midi_status(std::move(midi_status)),
        pad_status(std::move(pad_status)),
        debug(std::move(debug)),
        overrides(std::move(overrides)),
        pad_tx(std::move(pad_tx)),
        engine_tx(std::move(engine_tx)),
        rumble(std::move(rumble)),
        saves(std::move(saves)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path mapping_path;  // every other file lies beside it
  const Shared<Mapping> mapping;
  const Shared<Settings> settings;
  const Shared<MidiStatus> midi_status;
  const Shared<PadStatus> pad_status;
  const DebugFlag debug;
  const Shared<ActiveOverrides> overrides;
  Guarded<PadSender> pad_tx;
  Guarded<EngineSender> engine_tx;
  // Plays the rumble previews on the pad channel (the engine's own player).
  const std::shared_ptr<RumblePlayer> rumble;
  // Where every save of a command reports its outcome.
  const std::shared_ptr<SaveReport> saves;
};

// The state as set-up builds it last, from its records and what start_engine returned.
inline std::shared_ptr<AppState> make_app_state(std::filesystem::path mapping_path, Shared<Mapping> mapping,
                                                Shared<Settings> settings, DebugFlag debug,
                                                Shared<ActiveOverrides> overrides, const EngineHandles& engine,
                                                std::shared_ptr<SaveReport> saves) {
  return std::make_shared<AppState>(std::move(mapping_path), std::move(mapping), std::move(settings),
                                    engine.midi_status, engine.pad_status, std::move(debug), std::move(overrides),
                                    engine.pad_tx, engine.engine_tx, engine.rumble, std::move(saves));
}

}  // namespace trovix
