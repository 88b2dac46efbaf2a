/*
 * Checks minisign signatures with libsodium, over a message in memory or over a hash fed piece by
 * piece. The key and the signature each arrive as the base64 of a whole minisign file, whose own
 * lines hold base64 again. Reading a signature already checks its key id and the second signature,
 * which covers the trusted comment. The signed file is still unchecked at that point: that takes
 * verify_minisign_hash, or verify_minisign, which does both steps.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace trovix {
namespace {

constexpr std::size_t KEY_ID = 8;
constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

bool sodium_ready() {
  // Runs once, on the first call. sodium_init returns 1 when the library was already started, so
  // only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Result<std::string> from_base64(std::string_view text) {
  // Four characters decode to three bytes, and the 3 extra leave room for a remainder: 56
  // characters get 45 bytes, of which 42 are used.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No characters are named to be skipped and no end pointer is taken, so a blank, a line break or
  // trailing text makes the decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return make_error("not base64");
  out.resize(length);
  return out;
}

// The lines of a minisign file, carriage returns dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  // A line break at the very end adds no empty last line, and an empty text gives no lines.
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, KEY_ID> id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

Result<PublicKey> read_public_key(std::string_view encoded) {
  const auto text = from_base64(encoded);
  if (!text) return make_error("the update key is not base64");
  const auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED)) return make_error("the update key is not a minisign public key");
  const auto raw = from_base64(lines[1]);
  // The key line holds 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact size
  // is required before the copies below, which rely on it.
  if (!raw || raw->size() != 2 + KEY_ID + crypto_sign_PUBLICKEYBYTES || raw->compare(0, 2, "Ed") != 0)
    return make_error("the update key is not a minisign public key");
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, KEY_ID);
  std::memcpy(key.key.data(), raw->data() + 2 + KEY_ID, key.key.size());
  return key;
}

// libsodium reads 64 bytes from signature without being told its length, so callers must have
// checked the size first.
bool verify(std::string_view signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.key.data()) == 0;
}

constexpr const char* NO_MATCH = "the signature does not match the file";

}  // namespace

// The hash state lives in state_ and is reached through casts. This stops the build if libsodium's
// state ever needs more than 384 bytes or a stricter alignment than 64.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

MinisignHash::MinisignHash() {
  (void)sodium_ready();
  // BLAKE2b without a key and with 64 bytes of output, the hash minisign uses for prehashed
  // signatures. The length must equal the one finish asks for.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignHash::update(std::string_view piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                            reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Ends the hash: the state is used up, so another message needs a new MinisignHash.
std::array<unsigned char, 64> MinisignHash::finish() {
  std::array<unsigned char, 64> hash;
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), hash.data(), hash.size());
  return hash;
}

Status check_minisign_public_key(std::string_view public_key) {
  if (!sodium_ready()) return make_error("libsodium cannot start");
  auto key = read_public_key(public_key);
  if (!key) return make_error(key.error());
  return {};
}

Result<MinisignSignature> read_minisign_signature(std::string_view signature, std::string_view public_key) {
  if (!sodium_ready()) return make_error("libsodium cannot start");
  const auto key = read_public_key(public_key);
  if (!key) return make_error(key.error());

  const auto text = from_base64(signature);
  if (!text) return make_error("the signature is not base64");
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED))
    return make_error("the signature is not a minisign signature");
  const auto raw = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // The first signature line must decode to 2 + 8 + 64 = 74 bytes and the second to 64, which
  // gives verify the full signatures it reads.
  if (!raw || raw->size() != 2 + KEY_ID + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return make_error("the signature is not a minisign signature");

  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  // "ED" marks a signature over the file's hash, "Ed" a legacy one over the file itself.
  if (algorithm != "ED" && algorithm != "Ed") return make_error("unknown signature algorithm");
  // The id only picks out a wrong key for a clearer message; the proof lies in the signatures.
  if (std::memcmp(raw->data() + 2, key->id.data(), KEY_ID) != 0)
    return make_error("the signature was made with another key");
  MinisignSignature out{algorithm == "ED", raw->substr(2 + KEY_ID), lines[2].substr(TRUSTED.size())};
  // The second signature covers the 64 bytes of the first followed by the comment's text, so a
  // comment cannot be altered or moved to another file's signature.
  if (!verify(*global, out.bytes + out.trusted_comment, *key))
    return make_error("the trusted comment of the signature was changed");
  return out;
}

Status verify_minisign_hash(const MinisignSignature& signature, const std::array<unsigned char, 64>& hash,
                            std::string_view public_key) {
  const auto key = read_public_key(public_key);
  if (!key) return make_error(key.error());
  // Told apart here because a legacy signature could not match the hash, and the file would
  // wrongly seem to be changed.
  if (!signature.prehashed) return make_error("a legacy signature signs the whole file, not its hash");
  if (!verify(signature.bytes, {reinterpret_cast<const char*>(hash.data()), hash.size()}, *key))
    return make_error(NO_MATCH);
  return {};
}

// Needs the whole message in memory, which a legacy signature requires. For a prehashed one the
// result is the same as feeding the hash in pieces.
Status verify_minisign(std::string_view message, std::string_view signature, std::string_view public_key) {
  const auto read = read_minisign_signature(signature, public_key);
  if (!read) return make_error(read.error());
  if (read->prehashed) {
    MinisignHash hash;
    hash.update(message);
    return verify_minisign_hash(*read, hash.finish(), public_key);
  }
  // Used without a check because read_minisign_signature has already read this same key
  // successfully.
  const auto key = read_public_key(public_key);
  if (!verify(read->bytes, message, *key)) return make_error(NO_MATCH);
  return {};
}

}  // namespace trovix
