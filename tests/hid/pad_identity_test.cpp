/*
 * Checks how a pad is named and sorted. A known vendor id decides the profile, and otherwise the
 * name is searched for "xbox" in any case. The device key is built from both ids and the name, and
 * it is the key under which overrides are stored, so its form must not change.
 */
#include "hid/sdl_manager/pad_identity.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

TEST(PadIdentity, ClassifiesByVendorFirstThenByName) {
  struct Case {
    std::optional<std::uint16_t> vendor;
    std::string_view name;
    ControllerProfile profile;
  };
  // The second row shows the vendor winning over the name, the fourth a vendor that is enough
  // without a telling name.
  const Case cases[] = {
      {0x054C, "DualSense Wireless Controller", ControllerProfile::Sony},
      {0x054C, "Xbox look-alike", ControllerProfile::Sony},
      {0x045E, "Controller", ControllerProfile::Xbox},
      {0x0E6F, "Afterglow XBOX One pad", ControllerProfile::Xbox},
      {0x2DC8, "Pro Controller", ControllerProfile::Generic},
      {std::nullopt, "Controller", ControllerProfile::Generic},
      {std::nullopt, "xBoX", ControllerProfile::Xbox},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_controller(c.vendor, c.name), c.profile) << c.name;
}

TEST(PadIdentity, DeviceKeyJoinsPaddedLowerCaseIdsAndTheWholeName) {
  struct Case {
    std::optional<std::uint16_t> vendor, product;
    std::string_view name;
    std::string_view key;
  };
  // Missing ids count as 0, and short ones are padded to four digits: 0x00AB gives 00ab. A colon
  // in the name is kept as it is.
  const Case cases[] = {
      {0x2DC8, 0x3106, "Wireless Controller", "2dc8:3106:Wireless Controller"},
      {std::nullopt, std::nullopt, "Controller", "0000:0000:Controller"},
      {0x00AB, 0x0001, "Pad", "00ab:0001:Pad"},
      {0xFFFF, 0xABCD, "Left: Right", "ffff:abcd:Left: Right"},
  };
  for (const Case& c : cases) EXPECT_EQ(make_device_key(c.vendor, c.product, c.name), c.key);
  EXPECT_EQ(default_pad_name(), "Controller");
}

}  // namespace
}  // namespace trovix
