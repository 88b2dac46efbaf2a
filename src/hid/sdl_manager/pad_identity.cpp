/*
 * Sorts a pad into a family by vendor id, then by name, and builds the text key that stands for
 * its model.
 */
#include "hid/sdl_manager/pad_identity.h"

#include <cstdio>

namespace trovix {
namespace {

constexpr std::uint16_t SONY_VENDOR = 0x054C;
constexpr std::uint16_t MICROSOFT_VENDOR = 0x045E;

bool contains_xbox(std::string_view name) {
  constexpr std::string_view word = "xbox";
  // Adding on the left keeps the test right for names shorter than the word, where an unsigned
  // subtraction would wrap around.
  for (std::size_t i = 0; i + word.size() <= name.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < word.size() && match; ++k) {
      char c = name[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == word[k];
    }
    if (match) return true;
  }
  return false;
}

}  // namespace

std::string_view default_pad_name() { return "Controller"; }

ControllerProfile classify_controller(std::optional<std::uint16_t> vendor, std::string_view name) {
  // An absent vendor equals neither constant, so the name decides.
  if (vendor == SONY_VENDOR) return ControllerProfile::Sony;
  if (vendor == MICROSOFT_VENDOR) return ControllerProfile::Xbox;
  if (contains_xbox(name)) return ControllerProfile::Xbox;
  return ControllerProfile::Generic;
}

std::string make_device_key(std::optional<std::uint16_t> vendor, std::optional<std::uint16_t> product,
                            std::string_view name) {
  char ids[16];
  // Each id takes four digits, so the text needs 11 of the 16 bytes with its terminator: vendor
  // 0x045E without a product gives "045e:0000:".
  std::snprintf(ids, sizeof ids, "%04x:%04x:", unsigned{vendor.value_or(0)}, unsigned{product.value_or(0)});
  return std::string(ids) + std::string(name);
}

}  // namespace trovix
