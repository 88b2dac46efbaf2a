/*
 * Fills a buffer with random bytes from the system's preferred generator, and returns the first
 * failure as an error code.
 */
#include "platform/secure_random.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>

namespace trovix {

std::error_code fill_secure_random(std::span<std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // BCryptGenRandom takes a 32-bit length, so larger buffers are filled in pieces of at most 1
    // GiB.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data() + done, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return {static_cast<int>(status), std::system_category()};
    done += piece;
  }
  return {};
}

}  // namespace trovix
