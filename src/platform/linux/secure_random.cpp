/*
 * Loops over getrandom until the buffer is full or an error other than EINTR comes.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace trovix {

std::error_code fill_secure_random(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    // A short count is kept; the loop asks for the rest.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace trovix
