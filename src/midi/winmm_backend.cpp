// The MIDI output service on Windows: the midiOut functions of WinMM, called directly so that
// closing resets the port and a device in use is reported as such. A port whose driver removed
// it or restarted is lost: its sends fail, or its name is no longer listed.

#include "midi/winmm_backend.h"

#include <cwchar>
#include <optional>
#include <string>

#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

// The product name of a device, up to its first NUL; none when its capabilities cannot be read.
std::optional<std::string> device_name(const WinmmCalls& calls, UINT id) {
  MIDIOUTCAPSW caps{};
  if (calls.dev_caps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return std::nullopt;
  return from_wide({caps.szPname, wcsnlen(caps.szPname, MAXPNAMELEN)});
}

bool listed(const WinmmCalls& calls, const std::string& name) {
  const UINT count = calls.num_devs();
  for (UINT id = 0; id < count; ++id)
    if (device_name(calls, id) == name) return true;
  return false;
}

// Why a refused send means the port is gone; none for a refusal that passes (busy).
std::optional<std::string> loss_of(MMRESULT result) {
  switch (result) {
    case MIDIERR_NOTREADY: return std::nullopt;
    case MMSYSERR_NODRIVER: return "its driver is gone (MMSYSERR_NODRIVER)";
    case MIDIERR_NODEVICE: return "its device is gone (MIDIERR_NODEVICE)";
    case MMSYSERR_INVALHANDLE: return "its driver closed it (MMSYSERR_INVALHANDLE)";
    default: return "it refuses every message (midiOutShortMsg returned " + std::to_string(result) + ")";
  }
}

class WinmmOutput final : public MidiOutput {
 public:
  WinmmOutput(WinmmCalls calls, HMIDIOUT handle, std::string port)
      : calls_(calls), handle_(handle), port_(std::move(port)) {}
  ~WinmmOutput() override { close(); }

  bool send(const MidiMessage& message) override {
    if (!handle_ || lost_) return false;
    const DWORD word = static_cast<DWORD>(message[0]) | (static_cast<DWORD>(message[1]) << 8) |
                       (static_cast<DWORD>(message[2]) << 16);
    const MMRESULT result = calls_.short_msg(handle_, word);
    if (result == MMSYSERR_NOERROR) return true;
    first_failure_.note(port_, "midiOutShortMsg returned " + std::to_string(result));
    lost_ = loss_of(result);
    return false;
  }

  void close() override {
    if (!handle_) return;
    calls_.reset(handle_);
    calls_.close(handle_);
    handle_ = nullptr;
  }

  // Asked once per check: the device list is read then, not at every message.
  std::optional<std::string> lost() const override {
    if (!handle_) return std::nullopt;
    if (lost_) return lost_;
    if (!listed(calls_, port_)) return "it is no longer listed";
    return std::nullopt;
  }

 private:
  WinmmCalls calls_;
  HMIDIOUT handle_;
  std::string port_;
  FirstSendFailure first_failure_;
  std::optional<std::string> lost_;
};

class WinmmBackend final : public MidiBackend {
 public:
  explicit WinmmBackend(const WinmmCalls& calls) : calls_(calls) {}

  std::vector<MidiPort> output_ports() override {
    std::vector<MidiPort> ports;
    const UINT count = calls_.num_devs();
    for (UINT id = 0; id < count; ++id) {
      if (auto name = device_name(calls_, id)) ports.push_back({id, std::move(*name)});
    }
    return ports;
  }

  // WinMM has no connection names.
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view) override {
    // Device ids shift when a device leaves: the id must still name the listed port.
    if (port.index >= calls_.num_devs() ||
        device_name(calls_, static_cast<UINT>(port.index)) != port.name) {
      return make_error(std::string(INVALID_PORT_ERROR));
    }
    HMIDIOUT handle = nullptr;
    const MMRESULT result = calls_.open(&handle, static_cast<UINT>(port.index), 0, 0, CALLBACK_NULL);
    if (result == MMSYSERR_NOERROR) {
      return std::unique_ptr<MidiOutput>(std::make_unique<WinmmOutput>(calls_, handle, port.name));
    }
    if (result == MMSYSERR_BADDEVICEID) return make_error(std::string(INVALID_PORT_ERROR));
    if (result == MMSYSERR_ALLOCATED) return make_error(std::string(PORT_ALLOCATED_ERROR));
    return make_error(std::string(PORT_OPEN_ERROR));
  }

 private:
  WinmmCalls calls_;
};

}  // namespace

std::unique_ptr<MidiBackend> make_winmm_backend(const WinmmCalls& calls) {
  return std::make_unique<WinmmBackend>(calls);
}

std::unique_ptr<MidiBackend> make_system_midi_backend() { return make_winmm_backend({}); }

}  // namespace trovix
