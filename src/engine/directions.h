#pragma once
// Digital stick directions: a stick axis listed as digital plays as two direction buttons,
// pressed at 0.5 from the centre and released only inside 0.4, so a stick resting near the
// threshold does not chatter.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "mapping/controls.h"

namespace trovix {

struct DirectionChange {
  std::string_view direction;
  std::size_t slot = 0;  // the direction's control slot
  bool pressed = false;
};

// Up to two direction changes, the negative direction first.
struct DirectionChanges {
  std::array<DirectionChange, 2> items{};
  std::size_t count = 0;
  const DirectionChange* begin() const { return items.data(); }
  const DirectionChange* end() const { return items.data() + count; }
};

class DirectionStates {
 public:
  bool pressed(std::string_view direction) const;

  // Press wins; otherwise a pressed direction is released when `release` holds. Returns the
  // new state on a change, none when nothing changed. A direction never seen is released.
  std::optional<bool> update_digital_direction(std::string_view direction, bool press, bool release);

  // The direction changes a value `v` of a digital stick axis causes; `axis` is a row of
  // STICK_DIRECTIONS.
  DirectionChanges evaluate(const StickDirections& axis, float v);

  // Releases both directions of an axis that stopped being digital while one was held.
  DirectionChanges release_all(const StickDirections& axis);

 private:
  std::optional<bool> update_slot(std::size_t slot, bool press, bool release);
  void add_change(DirectionChanges& changes, const StickDirections& axis, bool second, bool press, bool release);

  // By control slot, from the first direction's slot on.
  std::array<bool, STICK_DIRECTIONS.size() * 2> pressed_{};
};

}  // namespace trovix
