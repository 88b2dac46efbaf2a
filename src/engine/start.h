#pragma once
// Start of the pad-to-MIDI road: both channels, the controller thread, the status records and
// the engine thread. The controller thread belongs to the handles and ends within a pass when
// asked to stop; the engine ends when asked to stop (at exit) or when every sender of its
// channel is gone, closing the MIDI output on its way out.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/guarded.h"
#include "core/owned_thread.h"
#include "core/result.h"
#include "messages/engine_messages.h"
#include "messages/midi_status.h"
#include "engine/rumble.h"
#include "hid/sdl_manager/device_overrides.h"
#include "mapping/mapping.h"
#include "midi/midi_output.h"

namespace trovix {

class Analytics;

struct EngineStart {
  std::shared_ptr<EventSink> events;  // the page
  std::shared_ptr<MidiBackend> midi;
  Shared<Mapping> mapping;
  std::optional<std::string> preferred_port;  // the saved port; none: choose automatically
  std::shared_ptr<std::atomic<bool>> debug;
  Shared<ActiveOverrides> overrides;
  std::filesystem::path mapping_path;
  std::shared_ptr<Analytics> analytics;
};

struct EngineHandles {
  PadSender pad_tx;
  EngineSender engine_tx;
  Shared<MidiStatus> midi_status;
  Shared<PadStatus> pad_status;
  std::shared_ptr<RumblePlayer> rumble;  // the scheduler the engine plays on; for the preview
  // Its stop sends Stop behind the messages sent before: the application's own senders keep the
  // channel open for the whole run, so the end of the senders never comes at exit. The engine
  // closes the MIDI output before it ends.
  OwnedThread engine;
  OwnedThread controller;
};

// Fails with "failed to spawn thread" and the system's error when a thread cannot be started.
Result<EngineHandles> start_engine(EngineStart start);

}  // namespace trovix
