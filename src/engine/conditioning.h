#pragma once
// Conditioning of the active pad's raw values before anything sees them: non-finite values
// count as 0, touchpad axes are stretched and steadied, motion axes get a dead zone and
// smoothing. One conditioner per engine; its filters live as long as the engine.

#include <array>
#include <optional>

#include "mapping/controls.h"

namespace trovix {

class InputConditioner {
 public:
  // The value the engine plays for one Input of the control with this row; none for an id that
  // is not a control.
  float condition(const ControlInfo* row, float value, bool pressed);

 private:
  // Last accepted value of each touchpad axis, by control index; none after its finger lifts.
  std::array<std::optional<float>, CONTROLS.size()> touch_{};
  // Last smoothed value of each motion axis, by control index; never reset.
  std::array<float, CONTROLS.size()> motion_{};
};

}  // namespace trovix
