#pragma once
// One merged, ordered log of what the engine does: page events, MIDI bytes, pad commands and
// rumble patterns, as text lines. A probe can check at each of these moments that the engine
// holds none of the shared records' locks.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/engine_messages.h"
#include "engine/rumble.h"
#include "support/memory_midi_backend.h"
#include "support/recording_sink.h"

namespace trovix::test {

class EngineLog {
 public:
  explicit EngineLog(PadReceiver pads) : pads_(std::move(pads)) {}

  // Called before every line: pad commands were sent since the last line, so they come first.
  void add(std::string line) {
    drain_pads();
    if (probe) probe(line);
    lines_.push_back(std::move(line));
  }

  const std::vector<std::string>& lines() {
    drain_pads();
    return lines_;
  }

  // Every line from the first one that starts with `prefix` (all lines for an empty prefix).
  std::vector<std::string> since(const std::string& prefix) {
    const auto& all = lines();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) return {all.begin() + i, all.end()};
    return {};
  }

  void clear() {
    drain_pads();
    lines_.clear();
  }

  std::function<void(const std::string& line)> probe;

 private:
  void drain_pads() {
    while (true) {
      auto got = pads_.try_recv();
      if (got.status != PadReceiver::Status::Value) return;
      if (auto* led = std::get_if<PadLed>(&*got.value)) {
        lines_.push_back("led " + std::to_string(led->r) + " " + std::to_string(led->g) + " " +
                         std::to_string(led->b));
      } else {
        lines_.push_back("pulse " + std::to_string(std::get<PadRumble>(*got.value).strength));
      }
    }
  }

  PadReceiver pads_;
  std::vector<std::string> lines_;
};

// The page's events as "name payload" lines of the log.
inline std::shared_ptr<RecordingEventSink> logging_sink(EngineLog& log) {
  return std::make_shared<RecordingEventSink>([&log](std::string_view name, std::string_view payload) {
    log.add(RecordingEventSink::line(name, payload));
  });
}

// Plays nothing; writes "rumble <pulses>x<strength>" or, when refusing, "rumble skipped".
class LoggingRumble final : public RumblePlayer {
 public:
  explicit LoggingRumble(EngineLog& log) : log_(log) {}
  bool play(const RumblePattern& pattern, const PadSender&) override {
    log_.add(refuse ? "rumble skipped"
                    : "rumble " + std::to_string(pattern.pulses) + "x" + std::to_string(pattern.strength));
    return !refuse;
  }
  bool refuse = false;

 private:
  EngineLog& log_;
};

// The in-memory MIDI service, with every message sent and every close written to the log
// as "midi 90 3C 64" and "close <port>".
class LoggingMidi final : public MidiBackend {
 public:
  LoggingMidi(EngineLog& log, std::vector<std::string> ports) : log_(log), memory_(std::move(ports)) {}

  MemoryMidiBackend& memory() { return memory_; }

  std::vector<MidiPort> output_ports() override { return memory_.output_ports(); }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view connection_name) override {
    auto opened = memory_.open_output(port, connection_name);
    if (!opened) return make_error(opened.error());
    return std::unique_ptr<MidiOutput>(new Output(log_, port.name, std::move(*opened)));
  }

 private:
  class Output final : public MidiOutput {
   public:
    Output(EngineLog& log, std::string port, std::unique_ptr<MidiOutput> inner)
        : log_(log), port_(std::move(port)), inner_(std::move(inner)) {}
    // Only what the output took is logged.
    bool send(const MidiMessage& m) override {
      if (!inner_->send(m)) return false;
      char text[16];
      std::snprintf(text, sizeof text, "%02X %02X %02X", m[0], m[1], m[2]);
      log_.add(std::string("midi ") + text);
      return true;
    }
    std::optional<std::string> lost() const override { return inner_ ? inner_->lost() : std::nullopt; }
    void close() override {
      if (!inner_) return;
      log_.add("close " + port_);
      inner_->close();
      inner_.reset();
    }

   private:
    EngineLog& log_;
    std::string port_;
    std::unique_ptr<MidiOutput> inner_;
  };

  EngineLog& log_;
  MemoryMidiBackend memory_;
};

}  // namespace trovix::test
