#pragma once
// The application state of a configuration folder with the "MIDI Notes" mapping, analytics
// off, and calls through the command bridge, for the command benchmarks.

#include "analytics/analytics.h"
#include "lib/app_state.h"
#include "lib/command_bridge.h"
#include "support/temp_dir.h"

namespace trovix {

struct CommandBench {
  TempDir dir;
  EngineReceiver engine_rx;
  PadReceiver pad_rx;
  ManagedRecords records;

  CommandBench() {
    const auto mapping_path = dir.path() / "mapping.json";
    auto [engine_tx, engine_receiver] = make_channel<EngineMessage>();
    auto [pad_tx, pad_receiver] = make_channel<PadCommand>();
    engine_rx = std::move(engine_receiver);
    pad_rx = std::move(pad_receiver);
    AnalyticsConfig config;  // off: no service address
    config.mapping_path = mapping_path;
    records.manage_analytics(Analytics::open(config));
    records.manage_path(mapping_path);
    records.manage_state(std::make_shared<AppState>(
        mapping_path, make_shared_record(midi_notes_mapping()), make_shared_record(Settings{}),
        make_shared_record(MidiStatus{}), make_shared_record(PadStatus{}), std::make_shared<std::atomic<bool>>(false),
        new_active_overrides(), std::move(pad_tx), std::move(engine_tx), std::make_shared<RumbleScheduler>()));
  }

  std::size_t call(std::string_view command, const Json& args) {
    std::size_t size = 0;
    dispatch_command(command, args, records, [&](Result<std::string> r) { size = r.ok() ? r->size() : 0; });
    return size;
  }
};

}  // namespace trovix
