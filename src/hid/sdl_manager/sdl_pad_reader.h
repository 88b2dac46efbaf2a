#pragma once
// The open SDL gamepad as a PadReader.

#include <SDL3/SDL_gamepad.h>

#include "hid/sdl_manager/snapshot.h"

namespace trovix {

class SdlPadReader final : public PadReader {
 public:
  SdlPadReader(SDL_Gamepad* pad, SDL_JoystickID id) : pad_(pad), id_(id) {}

  bool button(std::uint32_t index) override;
  std::int16_t axis(std::uint32_t index) override;
  bool motion(MotionSensor sensor, std::array<float, 3>& values) override;
  int touch_slots() override;
  std::optional<Finger> finger(int slot) override;

 private:
  SDL_Gamepad* pad_;
  SDL_JoystickID id_;
  SDL_Gamepad* touch_pad_ = nullptr;  // the handle SDL gives for the instance id, for finger reads
};

}  // namespace trovix
