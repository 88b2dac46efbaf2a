#pragma once
// One running copy of the program per configuration folder (so per user): a second start asks
// the first copy to show its window and ends, instead of reading the same pad, opening the same
// MIDI port and overwriting the same files. Linux: a lock and a local socket in a folder only
// this user may enter; Windows: a named event in the user's session.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace trovix {

// Held by the one running copy; letting it go lets the next start be the one (a restart lets
// go of it before it starts the program again).
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  // What a later start asks for: `show` runs on a thread of the claim's own, once per ask, and
  // says whether there was a window to show. Without a window (the copy is starting, or ending)
  // the later start asks again for a while and takes the claim once it is free.
  virtual void on_show_request(std::function<bool()> show) = 0;
};

// The claim for the copy that keeps its configuration in `config_folder`; nullptr when another
// copy holds it (that copy showed its window, or had none to show for 15 s); an error when the
// system refused the means of telling (the caller then runs as if alone).
Result<std::unique_ptr<InstanceClaim>> claim_single_instance(const std::filesystem::path& config_folder);

// The name both systems give a claim: the configuration folder's text hashed (FNV-1a, 64
// bits) as 16 hexadecimal digits, the same in every build.
inline std::string instance_key(const std::filesystem::path& config_folder) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : config_folder.generic_u8string()) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) key[i] = DIGITS[hash & 15];
  return key;
}

}  // namespace trovix
