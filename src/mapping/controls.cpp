#include "mapping/controls.h"

#include <algorithm>
#include <cstdint>

namespace trovix {
namespace {

// An open-addressing table from an id's hash to its slot: a control or direction is found
// with one hash and, as a rule, one comparison, which the engine does for every input.
constexpr std::uint8_t EMPTY = 0xFF;
constexpr std::size_t BUCKETS = 128;
// Slots fit a byte, and a probe always meets an empty bucket.
static_assert(CONTROL_SLOTS < EMPTY && CONTROL_SLOTS < BUCKETS);

// Length, first, middle and last byte: enough to spread the ids, and cheap for long ones.
constexpr std::size_t id_hash(std::string_view id) {
  if (id.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(id[i])); };
  return (id.size() * 37 + byte(0) * 11 + byte(id.size() / 2) * 5 + byte(id.size() - 1)) & (BUCKETS - 1);
}

// The id of each slot: the controls in table order, then each axis's first and second direction.
constexpr auto SLOT_IDS = [] {
  std::array<std::string_view, CONTROL_SLOTS> ids{};
  for (std::size_t i = 0; i < CONTROLS.size(); ++i) ids[i] = CONTROLS[i].name;
  for (std::size_t i = 0; i < STICK_DIRECTIONS.size(); ++i) {
    ids[CONTROLS.size() + i * 2] = STICK_DIRECTIONS[i].first;
    ids[CONTROLS.size() + i * 2 + 1] = STICK_DIRECTIONS[i].second;
  }
  return ids;
}();

constexpr auto SLOT_BUCKETS = [] {
  std::array<std::uint8_t, BUCKETS> buckets{};
  buckets.fill(EMPTY);
  for (std::size_t slot = 0; slot < CONTROL_SLOTS; ++slot) {
    std::size_t b = id_hash(SLOT_IDS[slot]);
    while (buckets[b] != EMPTY) b = (b + 1) & (BUCKETS - 1);
    buckets[b] = static_cast<std::uint8_t>(slot);
  }
  return buckets;
}();

}  // namespace

std::optional<std::size_t> control_slot(std::string_view id) {
  for (std::size_t b = id_hash(id); SLOT_BUCKETS[b] != EMPTY; b = (b + 1) & (BUCKETS - 1))
    if (SLOT_IDS[SLOT_BUCKETS[b]] == id) return SLOT_BUCKETS[b];
  return std::nullopt;
}

std::string_view slot_id(std::size_t slot) { return SLOT_IDS[slot]; }

const ControlInfo* find_control(std::string_view id) {
  const auto slot = control_slot(id);
  return slot ? slot_control(*slot) : nullptr;
}

const StickDirections* stick_axis_directions(std::string_view axis) {
  for (const auto& row : STICK_DIRECTIONS)
    if (row.axis == axis) return &row;
  return nullptr;
}

std::optional<std::string_view> stick_direction_axis(std::string_view id) {
  for (const auto& row : STICK_DIRECTIONS)
    if (row.first == id || row.second == id) return row.axis;
  return std::nullopt;
}

std::vector<std::string> binding_controls(const std::vector<std::string>& digital_axes) {
  std::vector<std::string> ids;
  ids.reserve(CONTROLS.size() + STICK_DIRECTIONS.size());
  for (const auto& row : CONTROLS) {
    const auto* directions = stick_axis_directions(row.name);
    if (directions && std::find(digital_axes.begin(), digital_axes.end(), row.name) != digital_axes.end()) {
      ids.emplace_back(directions->first);
      ids.emplace_back(directions->second);
    } else {
      ids.emplace_back(row.name);
    }
  }
  return ids;
}

}  // namespace trovix
