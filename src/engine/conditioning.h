#pragma once
// Conditioning of the active pad's raw values before anything sees them: non-finite values
// count as 0, touchpad axes are stretched and steadied, motion axes get a dead zone and
// smoothing. One conditioner per engine; its filters live as long as the engine.

#include <array>
#include <optional>
#include <string_view>

namespace trovix {

class InputConditioner {
 public:
  // The value the engine plays for one Input of `control`.
  float condition(std::string_view control, float value, bool pressed);

 private:
  // Last accepted value of touchpad_x, touchpad_y, touchpad2_x, touchpad2_y; none after a lift.
  std::array<std::optional<float>, 4> touch_{};
  // Last smoothed value of gyro_x..z, accel_x..z; never reset.
  std::array<float, 6> motion_{};
};

}  // namespace trovix
