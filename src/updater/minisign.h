#pragma once
// minisign signatures checked with libsodium. Keys and signatures come as the base64 text of
// the whole minisign file (the .pub file, the .minisig file), as the update feed carries them.

#include <array>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

// The BLAKE2b-512 of a file, fed piece by piece as it arrives: what a prehashed ("ED")
// signature signs.
class MinisignHash {
 public:
  MinisignHash();
  void update(std::string_view piece);
  std::array<unsigned char, 64> finish();

 private:
  alignas(64) unsigned char state_[384];
};

// A signature whose key id names the trusted key and whose trusted comment is covered by its
// global signature: the comment can be believed before the file has arrived.
struct MinisignSignature {
  bool prehashed = true;  // "ED"; legacy "Ed" signs the file itself
  std::string bytes;      // the 64-byte signature of the file (or of its hash)
  std::string trusted_comment;
};

Result<MinisignSignature> read_minisign_signature(std::string_view signature, std::string_view public_key);

// Whether a prehashed signature signs the file with this hash.
Status verify_minisign_hash(const MinisignSignature& signature, const std::array<unsigned char, 64>& hash,
                            std::string_view public_key);

// Accepts `message` only when `signature` was made by the secret half of `public_key`: the
// key ids match, the global signature over the signature and its trusted comment holds, and
// the signature over the message holds (prehashed "ED": over its BLAKE2b-512; legacy "Ed":
// over the message itself). The error says which check failed.
Status verify_minisign(std::string_view message, std::string_view signature, std::string_view public_key);

// Whether `public_key` reads as a minisign public key.
Status check_minisign_public_key(std::string_view public_key);

}  // namespace trovix
