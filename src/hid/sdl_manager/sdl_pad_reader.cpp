/*
 * Answers the snapshot code's questions about one open gamepad by passing them to SDL. Finger
 * reads depend on order: touch_slots() looks up the handle that finger() then uses, so a pass has
 * to ask for the slots before it asks for a finger.
 */
#include "hid/sdl_manager/sdl_pad_reader.h"

namespace trovix {

bool SdlPadReader::button(std::uint32_t index) {
  return SDL_GetGamepadButton(pad_, static_cast<SDL_GamepadButton>(index));
}

std::int16_t SdlPadReader::axis(std::uint32_t index) {
  return SDL_GetGamepadAxis(pad_, static_cast<SDL_GamepadAxis>(index));
}

bool SdlPadReader::motion(MotionSensor sensor, std::array<float, 3>& values) {
  const SDL_SensorType type = sensor == MotionSensor::Gyro ? SDL_SENSOR_GYRO : SDL_SENSOR_ACCEL;
  return SDL_GetGamepadSensorData(pad_, type, values.data(), static_cast<int>(values.size()));
}

int SdlPadReader::touch_slots() {
  // Cleared first, so that when either check below returns 0, finger() yields nothing instead of
  // using the handle of an earlier pass.
  touch_pad_ = nullptr;
  if (SDL_GetNumGamepadTouchpads(pad_) < 1) return 0;
  touch_pad_ = SDL_GetGamepadFromID(id_);
  if (!touch_pad_) return 0;
  return SDL_GetNumGamepadTouchpadFingers(touch_pad_, 0);
}

std::optional<Finger> SdlPadReader::finger(int slot) {
  if (!touch_pad_) return std::nullopt;
  Finger finger;
  float pressure = 0.0f;
  if (!SDL_GetGamepadTouchpadFinger(touch_pad_, 0, slot, &finger.down, &finger.x, &finger.y, &pressure))
    return std::nullopt;
  return finger;
}

}  // namespace trovix
