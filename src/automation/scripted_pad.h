#pragma once
// Test builds only: a PS5-like virtual pad inside the program, set from outside through a local
// socket, so that a test drives the real controller thread. The environment variable
// TROVIX_SCRIPTED_PAD names the socket; its folder must belong to this user alone.
//
// One text line per command, one line back: "ok", an answer, or "error: <why>".
//   button <name> 0|1              south, east, west, north, or SDL's names: dpup, leftshoulder,
//                                  touchpad…
//   axis <name> <value>            leftx, lefty, rightx, righty: -32768..32767;
//                                  lefttrigger, righttrigger: 0..32767
//   touch <finger> 0|1 <x> <y>     finger 0 or 1, x and y 0..1
//   sensor gyro|accel <x> <y> <z>  reaches the pad at the controller's next pass; a later sample
//                                  of the same sensor before then replaces it
//   unplug, plug                   the pad leaves, or a pad at rest comes in its place
//   led                            "led <r> <g> <b>", the last light-bar colour set, or "led none"
//   rumble                         "rumble <low> <high>", the last rumble, or "rumble none"

#include <memory>
#include <string>
#include <string_view>

namespace trovix {

inline constexpr const char* SCRIPTED_PAD_VARIABLE = "TROVIX_SCRIPTED_PAD";

class ScriptedPad {
 public:
  virtual ~ScriptedPad() = default;
  // One command line (without its newline) and its answer.
  virtual std::string answer(std::string_view command) = 0;
  // On the controller thread before each of its passes: hands the pad one waiting motion
  // sample. SDL 3.2.10's virtual pad keeps room for one sample between two passes and writes
  // past it when given more.
  virtual void before_poll() = 0;
};

// On the controller thread, once SDL's gamepad subsystem runs: the pad and its socket when the
// environment asks for them, none otherwise. A socket that cannot be made is reported on
// stderr and leaves no pad. The pad is detached when the result goes.
std::unique_ptr<ScriptedPad> start_scripted_pad_if_asked();

}  // namespace trovix
