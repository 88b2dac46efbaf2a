#pragma once
// Which family a pad belongs to and the key that names its model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messages/pad.h"

namespace trovix {

// The name of a pad for which SDL has none.
std::string_view default_pad_name();

// Vendor ids decide before the name: a pad of Sony's vendor id is Sony whatever it is called.
ControllerProfile classify_controller(std::optional<std::uint16_t> vendor, std::string_view name);

// "vvvv:pppp:name" with lower-case hexadecimal ids, 0000 for an id SDL does not know.
std::string make_device_key(std::optional<std::uint16_t> vendor, std::optional<std::uint16_t> product,
                            std::string_view name);

}  // namespace trovix
