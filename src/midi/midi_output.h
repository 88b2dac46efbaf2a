#pragma once
// The MIDI output service behind one small interface: list the output ports, open one,
// send three-byte messages, close it. One backend per platform (the tests have one in memory).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/result.h"
#include "midi/midi_message.h"

namespace trovix {

// Why a listed port could not be opened; these texts reach the user on every platform.
inline constexpr std::string_view INVALID_PORT_ERROR = "invalid port";
inline constexpr std::string_view PORT_ALLOCATED_ERROR =
    "could not create Windows MM MIDI output port (MMSYSERR_ALLOCATED)";
inline constexpr std::string_view PORT_OPEN_ERROR = "could not create Windows MM MIDI output port";
// A JACK server that stopped answering (stopped, or stalled): a later try may find it running.
inline constexpr std::string_view JACK_NOT_ANSWERING = "The JACK server does not answer.";

struct MidiPort {
  std::size_t index = 0;  // what the service opens it by
  std::string name;
  bool operator==(const MidiPort&) const = default;
};

// The reason a connection's first refused send was refused, logged once: the sends after it
// usually fail for the same reason and would flood the log.
class FirstSendFailure {
 public:
  void note(std::string_view port, std::string_view reason) {
    if (reason_) return;
    reason_ = std::string(reason);
    log_line("MIDI output " + std::string(port) + " refused a message: " + *reason_);
  }
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  std::optional<std::string> reason_;
};

// One open output port. Used by one thread at a time.
class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // False when the message was refused; never throws.
  virtual bool send(const MidiMessage& message) = 0;
  // Silences sounding notes, then releases the port. Later calls and sends do nothing.
  virtual void close() = 0;
  // Why the output can no longer deliver anything (its port or the service behind it went
  // away), or none while it can. Never blocks: the engine asks after every message.
  virtual std::optional<std::string> lost() const { return std::nullopt; }
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  // The output ports in list order; a port that cannot be described is left out.
  virtual std::vector<MidiPort> output_ports() = 0;
  // Opens a listed port under a connection name. A port that is gone, or whose index now
  // names another port, fails with INVALID_PORT_ERROR.
  virtual Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                          std::string_view connection_name) = 0;
  // Called while no output of this backend is open and none is being reopened: lets go of what
  // the backend keeps for its outputs (over JACK, a client that maps the server's whole graph).
  virtual void release_unused() {}
  // Why the last listing or opening could not ask the service, when a later try may: it does
  // not answer now (a stopped JACK server). None otherwise.
  virtual std::optional<std::string> not_answering() const { return std::nullopt; }
};

// The platform's MIDI output service.
std::unique_ptr<MidiBackend> make_system_midi_backend();

}  // namespace trovix
