#pragma once
// The operating system's secure random source.

#include <cstdint>
#include <span>
#include <system_error>

namespace trovix {

// Fills every byte from the secure random source; the system's error when it cannot.
std::error_code fill_secure_random(std::span<std::uint8_t> bytes);

}  // namespace trovix
