#pragma once
// A MIDI output service held in memory, for tests: ports are names in a list, opening can be
// refused with a given error text, and everything sent or closed is recorded.

#include <map>
#include <memory>
#include <mutex>
#include <string>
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

}  // namespace trovix
