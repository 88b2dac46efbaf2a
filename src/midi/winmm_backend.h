#pragma once
// The WinMM calls the Windows backend makes, as a table: the system's by default, a test's own
// where it stands in for a driver whose port goes away.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <memory>

#include "midi/midi_output.h"

namespace trovix {

struct WinmmCalls {
  decltype(&midiOutGetNumDevs) num_devs = midiOutGetNumDevs;
  decltype(&midiOutGetDevCapsW) dev_caps = midiOutGetDevCapsW;
  decltype(&midiOutOpen) open = midiOutOpen;
  decltype(&midiOutShortMsg) short_msg = midiOutShortMsg;
  decltype(&midiOutReset) reset = midiOutReset;
  decltype(&midiOutClose) close = midiOutClose;
};

std::unique_ptr<MidiBackend> make_winmm_backend(const WinmmCalls& calls);

}  // namespace trovix
