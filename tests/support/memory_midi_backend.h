#pragma once
// A MIDI output service held in memory for the tests: ports are names in a list, opening can be
// refused with a given error text, a port can be lost, and everything sent or closed is recorded.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_output.h"

namespace trovix {

class MemoryMidiBackend final : public MidiBackend {
 public:
  struct Sent {
    std::string port;
    MidiMessage message;
    bool operator==(const Sent&) const = default;
  };

  struct Opening {
    std::string port;
    std::string connection;
    bool operator==(const Opening&) const = default;
  };

  explicit MemoryMidiBackend(std::vector<std::string> ports = {});

  // Safe to call while another thread uses the backend.
  void set_ports(std::vector<std::string> ports);
  void refuse_open(const std::string& port, std::string error);
  // The outputs open on `port` now are lost for good ("the port was closed"): they refuse
  // every send. Outputs opened later are not.
  void lose_port(const std::string& port);
  std::vector<Sent> sent() const;
  std::vector<Opening> opened() const;
  std::vector<std::string> closed() const;  // port names, in order

  std::vector<MidiPort> output_ports() override;
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view connection_name) override;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> ports;
    std::map<std::string, std::string> refusals;
    std::map<std::string, unsigned> losses;  // by port: how often it was lost
    std::vector<Sent> sent;
    std::vector<Opening> opened;
    std::vector<std::string> closed;
  };
  class Output;

  std::shared_ptr<State> state_;
};

class MemoryMidiBackend::Output final : public MidiOutput {
 public:
  // Called with the state locked.
  Output(std::shared_ptr<State> state, std::string port)
      : state_(std::move(state)), port_(std::move(port)), losses_(state_->losses[port_]) {}
  ~Output() override { close(); }

  bool send(const MidiMessage& message) override {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->losses[port_] != losses_) return false;
    state_->sent.push_back({port_, message});
    return true;
  }

  std::optional<std::string> lost() const override {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->losses[port_] == losses_) return std::nullopt;
    return "the port was closed";
  }

  void close() override {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed.push_back(port_);
    }
    state_.reset();
  }

 private:
  std::shared_ptr<State> state_;
  std::string port_;
  unsigned losses_;
};

inline MemoryMidiBackend::MemoryMidiBackend(std::vector<std::string> ports)
    : state_(std::make_shared<State>()) {
  state_->ports = std::move(ports);
}

inline void MemoryMidiBackend::set_ports(std::vector<std::string> ports) {
  std::lock_guard lock(state_->mutex);
  state_->ports = std::move(ports);
}

inline void MemoryMidiBackend::refuse_open(const std::string& port, std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->refusals[port] = std::move(error);
}

inline void MemoryMidiBackend::lose_port(const std::string& port) {
  std::lock_guard lock(state_->mutex);
  ++state_->losses[port];
}

inline std::vector<MemoryMidiBackend::Sent> MemoryMidiBackend::sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

inline std::vector<MemoryMidiBackend::Opening> MemoryMidiBackend::opened() const {
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

inline std::vector<std::string> MemoryMidiBackend::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

inline std::vector<MidiPort> MemoryMidiBackend::output_ports() {
  std::lock_guard lock(state_->mutex);
  std::vector<MidiPort> ports;
  for (std::size_t i = 0; i < state_->ports.size(); ++i) ports.push_back({i, state_->ports[i]});
  return ports;
}

inline Result<std::unique_ptr<MidiOutput>> MemoryMidiBackend::open_output(
    const MidiPort& port, std::string_view connection_name) {
  std::lock_guard lock(state_->mutex);
  if (port.index >= state_->ports.size() || state_->ports[port.index] != port.name) {
    return make_error(std::string(INVALID_PORT_ERROR));
  }
  if (auto refusal = state_->refusals.find(port.name); refusal != state_->refusals.end()) {
    return make_error(refusal->second);
  }
  state_->opened.push_back({port.name, std::string(connection_name)});
  return std::unique_ptr<MidiOutput>(std::make_unique<Output>(state_, port.name));
}

}  // namespace trovix
