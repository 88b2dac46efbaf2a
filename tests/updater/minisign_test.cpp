/*
 * Checks that an update signature passes only with the bytes, key and trusted comment it was made
 * for. The tests make fresh SigningKey pairs with the minisign tool, sign text, spoil one thing
 * per case and hand the result to verify_minisign. Refusals are matched by a fragment of the error
 * text, so rewording an error can fail a case here.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/signing.h"

namespace trovix {
namespace {

// Fails the test when the text is missing: an unchanged copy would turn a tampering case into a
// valid one.
std::string replaced(std::string text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

TEST(Minisign, OnlyAnIntactFileSignedByTheTrustedKeyWithItsOwnTrustedCommentPasses) {
  const SigningKey key, other;
  const std::string file = "installer\x01\x02 bytes " + std::string(5000, 'x');
  std::string flipped = file;
  // Index 10 holds the byte 0x02, which becomes 0x22; the length stays the same.
  flipped[10] ^= 0x20;
  const std::string prehashed = key.sign_text(file);
  const std::string legacy = key.sign_text(file, true);
  // Leaves the signature lines as they were and changes the comment alone.
  const auto new_comment = [&](const std::string& signature) {
    return base64(replaced(unbase64(signature), "trusted comment: timestamp:1", "trusted comment: timestamp:2"));
  };

  struct Case {
    const char* what;
    std::string message;
    std::string signature;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"prehashed ED", file, prehashed, nullptr},
      {"legacy Ed", file, legacy, nullptr},
      {"flipped byte, ED", flipped, prehashed, "does not match the file"},
      {"flipped byte, Ed", flipped, legacy, "does not match the file"},
      {"another key's signature", file, other.sign_text(file), "another key"},
      {"changed trusted comment, ED", file, new_comment(prehashed), "trusted comment"},
      {"changed trusted comment, Ed", file, new_comment(legacy), "trusted comment"},
      {"truncated signature", file, prehashed.substr(0, prehashed.size() / 2), "not"},
      {"signature cut after its base64 decodes", file, base64(unbase64(prehashed).substr(0, 150)), "not a minisign"},
      {"not base64", file, "%%% not base64 %%%", "not base64"},
      {"empty signature", file, "", "not a minisign"},
  };
  for (const auto& c : cases) {
    const Status verified = verify_minisign(c.message, c.signature, key.public_key());
    if (!c.error) {
      EXPECT_TRUE(verified) << c.what << ": " << (verified ? "" : verified.error());
    } else {
      ASSERT_FALSE(verified) << c.what;
      EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.what << ": " << verified.error();
    }
  }
}

TEST(Minisign, AKeyThatIsNoMinisignPublicKeyVerifiesNothing) {
  const SigningKey key;
  const std::string signature = key.sign_text("file");
  // The last key is cut to 60 characters, which still decode, to 45 bytes: its key line is what
  // falls short.
  for (const std::string& bad : {std::string(), std::string("not base64!"), base64("untrusted comment: x\nRWQ=\n"),
                                key.public_key().substr(0, 60)}) {
    EXPECT_FALSE(check_minisign_public_key(bad)) << bad;
    EXPECT_FALSE(verify_minisign("file", signature, bad)) << bad;
  }
  // Without this, a checker that refuses everything would pass the loop.
  EXPECT_TRUE(check_minisign_public_key(key.public_key()));
}

}  // namespace
}  // namespace trovix
