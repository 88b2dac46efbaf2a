/*
 * Keeps one identifier per installation in a file: a readable, non-blank device_id wins, and
 * otherwise a fresh random UUID is written there and returned.
 */
#include "analytics/device_id.h"

#include <array>
#include <cstdint>
#include <system_error>

#include "core/files.h"
#include "core/unicode.h"
#include "platform/secure_random.h"

namespace trovix {
std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes;
  if (auto error = fill_secure_random(bytes)) throw std::system_error(error, "getrandom");
  // The low four bits stay random and the high four become the version: 0xab turns into 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  // The top two bits become 10, the UUID variant: 0xff turns into 0xbf.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

std::string get_or_create_device_id(const std::filesystem::path& mapping_path) {
  const auto path = sibling_path(mapping_path, "device_id");
  if (auto text = read_file(path); text && is_valid_utf8(*text)) {
    const auto id = trim_unicode_white_space(*text);
    if (!id.empty()) return std::string(id);
  }
  std::string id = new_uuid_v4();
  // A file that is not text is kept aside as device_id.bad; a blank one is just replaced.
  (void)replace_file(path, id, [](std::string_view text) { return is_valid_utf8(text); });
  return id;
}

}  // namespace trovix
