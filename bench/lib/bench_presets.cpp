// The preset commands with 100 user presets in presets.json: time per command, and how often
// each command reads and writes the file, counted from the folder's file events.

#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "command_bench.h"

namespace trovix {
namespace {

constexpr int PRESETS = 100;

// Reads of presets.json are opens without writing; writes are renames onto it.
class PresetsFileEvents {
 public:
  explicit PresetsFileEvents(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_NOWRITE | IN_MOVED_TO);
  }
  ~PresetsFileEvents() { ::close(fd_); }

  void count() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len && std::strcmp(event->name, "presets.json") == 0) {
          if (event->mask & IN_CLOSE_NOWRITE) ++reads;
          if (event->mask & IN_MOVED_TO) ++writes;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  long reads = 0;
  long writes = 0;

 private:
  int fd_;
};

// Each iteration: save a preset, load it, rename it, rename it back, delete it.
void BM_PresetCommands(benchmark::State& s) {
  CommandBench b;
  UserPresets presets;
  for (int i = 0; i < PRESETS; ++i) presets.presets.emplace("Preset " + std::to_string(i), midi_notes_mapping());
  (void)save_user_presets(b.dir.path() / "mapping.json", presets);
  PresetsFileEvents events(b.dir.path());
  const Json save = {{"name", "Extra"}};
  const Json load = {{"name", "Extra"}};
  const Json rename = {{"old", "Extra"}, {"new", "Extra 2"}};
  const Json back = {{"old", "Extra 2"}, {"new", "Extra"}};
  const Json remove = {{"name", "Extra"}};
  long commands = 0;
  for (auto _ : s) {
    b.call("save_preset", save);
    b.call("load_preset", load);
    b.call("rename_preset", rename);
    b.call("rename_preset", back);
    b.call("delete_preset", remove);
    // The engine thread would take what load_preset sends it.
    b.engine_rx.try_recv();
    commands += 5;
  }
  events.count();
  s.counters["reads_per_command"] = static_cast<double>(events.reads) / static_cast<double>(commands);
  s.counters["writes_per_command"] = static_cast<double>(events.writes) / static_cast<double>(commands);
  s.SetItemsProcessed(commands);
}
BENCHMARK(BM_PresetCommands)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix
