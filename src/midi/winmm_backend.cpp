// The MIDI output service on Windows: the midiOut functions of WinMM, called directly so that
// closing resets the port and a device in use is reported as such.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <cwchar>
#include <optional>
#include <string>

#include "midi/midi_output.h"
#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

// The product name of a device, up to its first NUL; none when its capabilities cannot be read.
std::optional<std::string> device_name(UINT id) {
  MIDIOUTCAPSW caps{};
  if (midiOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return std::nullopt;
  return from_wide({caps.szPname, wcsnlen(caps.szPname, MAXPNAMELEN)});
}

class WinmmOutput final : public MidiOutput {
 public:
  WinmmOutput(HMIDIOUT handle, std::string port) : handle_(handle), port_(std::move(port)) {}
  ~WinmmOutput() override { close(); }

  bool send(const MidiMessage& message) override {
    if (!handle_) return false;
    const DWORD word = static_cast<DWORD>(message[0]) | (static_cast<DWORD>(message[1]) << 8) |
                       (static_cast<DWORD>(message[2]) << 16);
    const MMRESULT result = midiOutShortMsg(handle_, word);
    if (result == MMSYSERR_NOERROR) return true;
    first_failure_.note(port_, "midiOutShortMsg returned " + std::to_string(result));
    return false;
  }

  void close() override {
    if (!handle_) return;
    midiOutReset(handle_);
    midiOutClose(handle_);
    handle_ = nullptr;
  }

 private:
  HMIDIOUT handle_;
  std::string port_;
  FirstSendFailure first_failure_;
};

class WinmmBackend final : public MidiBackend {
 public:
  std::vector<MidiPort> output_ports() override {
    std::vector<MidiPort> ports;
    const UINT count = midiOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
      if (auto name = device_name(id)) ports.push_back({id, std::move(*name)});
    }
    return ports;
  }

  // WinMM has no connection names.
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view) override {
    // Device ids shift when a device leaves: the id must still name the listed port.
    if (port.index >= midiOutGetNumDevs() ||
        device_name(static_cast<UINT>(port.index)) != port.name) {
      return make_error(std::string(INVALID_PORT_ERROR));
    }
    HMIDIOUT handle = nullptr;
    const MMRESULT result =
        midiOutOpen(&handle, static_cast<UINT>(port.index), 0, 0, CALLBACK_NULL);
    if (result == MMSYSERR_NOERROR) {
      return std::unique_ptr<MidiOutput>(std::make_unique<WinmmOutput>(handle, port.name));
    }
    if (result == MMSYSERR_BADDEVICEID) return make_error(std::string(INVALID_PORT_ERROR));
    if (result == MMSYSERR_ALLOCATED) return make_error(std::string(PORT_ALLOCATED_ERROR));
    return make_error(std::string(PORT_OPEN_ERROR));
  }
};

}  // namespace

std::unique_ptr<MidiBackend> make_system_midi_backend() {
  return std::make_unique<WinmmBackend>();
}

}  // namespace trovix
