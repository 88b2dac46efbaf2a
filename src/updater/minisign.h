#pragma once
// minisign signatures checked with libsodium. Keys and signatures come as the base64 text of
// the whole minisign file (the .pub file, the .minisig file), as the update feed carries them.

#include <string_view>

#include "core/result.h"

namespace trovix {

// Accepts `message` only when `signature` was made by the secret half of `public_key`: the
// key ids match, the signature over the message holds (prehashed "ED": over its BLAKE2b-512;
// legacy "Ed": over the message itself), and the global signature over the signature and
// its trusted comment holds. The error says which check failed.
Status verify_minisign(std::string_view message, std::string_view signature, std::string_view public_key);

// Whether `public_key` reads as a minisign public key.
Status check_minisign_public_key(std::string_view public_key);

}  // namespace trovix
