/*
 * Checks how versions are ordered and what Updater::check answers, with FakeHttp in place of a
 * server. The table test builds a manifest as text, puts it into FakeHttp::answer and runs one
 * check on a new Updater. A check has three outcomes here: a JSON object that describes the
 * update, JSON null when there is nothing to offer, or an error text. The version in the manifest
 * and the one inside the signature are set separately, so a case can let them disagree.
 */
#include <gtest/gtest.h>

#include "updater/fake_http.h"
#include "updater/feed.h"
#include "updater/signing.h"
#include "updater/updater.h"
#include "updater/version.h"

namespace trovix {
namespace {

TEST(Version, OrdersBySemanticVersionPrecedence) {
  // Each is below the next.
  const char* ascending[] = {"0.9.9",        "1.5.10",       "v1.6.0-alpha", "1.6.0-alpha.1", "1.6.0-alpha.beta",
                             "1.6.0-beta.2", "1.6.0-beta.11", "1.6.0-rc.1",  "1.6.0",         "1.6.1",
                             "1.10.0",       "2.0.0"};
  // Neighbours are compared in both directions, so a comparison that gives the same sign for both
  // orders fails. Comparing as text would fail too: it puts beta.11 before beta.2 and 1.10.0
  // before 1.6.1.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_version(ascending[i]), higher = parse_version(ascending[i + 1]);
    // Stops the test here, because the next lines dereference both results.
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata after the plus sign does not count in the order, and neither does the leading
  // v.
  EXPECT_TRUE(compare_versions(*parse_version("v1.6.0+build.7"), *parse_version("1.6.0")) == 0);
  EXPECT_EQ(parse_version("v2.0.0-rc.1")->text(), "2.0.0-rc.1");
  // The rule make-release keeps too: numbers of at most 18 digits, at most 128 characters.
  EXPECT_EQ(parse_version("1.999999999999999999.0-1.999999999999999999")->minor, 999999999999999999u);
  // The prefix has 6 characters, so 6 + 122 = 128 is the longest text accepted; the list below
  // adds one more and expects a refusal.
  const std::string longest = "1.0.0-" + std::string(122, 'a');
  EXPECT_TRUE(parse_version(longest));
  // Leading zeros are refused in the main numbers and in numeric pre-release parts. The 19-digit
  // pre-release number would still fit into 64 bits, so it is the limit of 18 digits that refuses
  // it.
  const std::vector<std::string> bad = {"", "1.6", "1.6.0.1", "01.6.0", "1.6.0-", "1.6.0-01", "1.7.0-beta.01",
                                        "1.6.x", "V1.6.0", "1.6.0-a..b", " 1.6.0", "1.6.0\n", "1.6.0-\xc3\xa9",
                                        "1.6.10000000000000000000", "1.0.0-1000000000000000000", longest + "a",
                                        "1.0.0-" + std::string(100000, 'a')};
  for (const auto& text : bad) EXPECT_FALSE(parse_version(text)) << text;
}

// Puts the signature in as given, without checking that it belongs to the version or platform.
// Cases depend on this to pair a release with a signature made for another one.
std::string manifest(const std::string& version, const std::string& signature,
                     const std::string& platform = "linux-x86_64", const std::string& url = "https://h/app") {
  return to_compact_json(Json{{"version", version},
                              {"notes", "New pads"},
                              {"pub_date", "2026-12-01T10:00:00Z"},
                              {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}});
}

TEST(UpdateCheck, AnswersTheNewerReleaseForThisPlatformWhenItsSignatureNamesItAndNullOtherwise) {
  const SigningKey key, other;
  // The version given here goes into the signature; the one given to manifest() is what the feed
  // claims.
  const auto signed_for = [&](const std::string& version, const std::string& platform = "linux-x86_64") {
    return key.sign_release("installer", version, platform);
  };
  const std::string v170 = signed_for("1.7.0");
  struct Case {
    const char* what;
    long status;
    std::string body;
    std::string expect;  // "null", the version found, or "error: <part of the text>"
  };
  const Case cases[] = {
      {"newer", 200, manifest("1.7.0", v170), "1.7.0"},
      {"newer patch with a v", 200, manifest("v1.6.1", signed_for("1.6.1")), "1.6.1"},
      {"same", 200, manifest("1.6.0", signed_for("1.6.0")), "null"},
      {"same with a v", 200, manifest("v1.6.0", v170), "null"},
      {"older", 200, manifest("1.5.9", v170), "null"},
      {"pre-release of this version", 200, manifest("1.6.0-rc.1", v170), "null"},
      {"pre-release of the next", 200, manifest("1.7.0-beta.1", signed_for("1.7.0-beta.1")), "1.7.0-beta.1"},
      {"missing platform", 200, manifest("1.7.0", v170, "windows-x86_64"), "null"},
      // An old installer's genuine signature served as a newer release.
      {"rollback", 200, manifest("1.7.0", signed_for("1.5.0")), "error: the signature is for version 1.5.0, not 1.7.0"},
      {"signed for a pre-release", 200, manifest("1.7.0", signed_for("1.7.0-rc.1")), "error: for version 1.7.0-rc.1"},
      {"another platform's installer", 200, manifest("1.7.0", signed_for("1.7.0", "windows-x86_64")),
       "error: the signature is for windows-x86_64, not linux-x86_64"},
      {"no release named", 200, manifest("1.7.0", key.sign_text("installer")), "error: one version and one platform"},
      {"two versions named", 200,
       manifest("1.7.0", key.sign_text("installer", false, "version:1.5.0 " + SigningKey::release_comment("1.7.0"))),
       "error: one version and one platform"},
      // Only blanks separate the tokens: minisign's own comments use tabs.
      {"tab-separated tokens", 200,
       manifest("1.7.0", key.sign_text("installer", false, "timestamp:1\tfile:update\tversion:1.7.0\tplatform:linux-x86_64")),
       "error: one version and one platform"},
      {"version as a prefix", 200, manifest("1.7.0", signed_for("1.7.0.1")), "error: not 1.7.0"},
      {"legacy signature", 200, manifest("1.7.0", key.sign_release("installer", "1.7.0", "linux-x86_64", true)),
       "error: legacy"},
      {"another key", 200, manifest("1.7.0", other.sign_release("installer", "1.7.0")), "error: another key"},
      {"no content", 204, "", "null"},
      {"not found", 404, "", "error: answered 404"},
      {"server error", 503, manifest("1.7.0", v170), "error: answered 503"},
      {"invalid JSON", 200, "{\"version\":", "error: not JSON"},
      {"not an object", 200, "[\"1.7.0\"]", "error: not an object"},
      {"version not semantic", 200, manifest("1.7", v170), "error: not a semantic version"},
      {"no platforms", 200, R"({"version":"1.7.0"})", "error: no platforms"},
      {"entry without signature", 200, R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
       "error: needs a url and a signature"},
      {"http download", 200, manifest("1.7.0", v170, "linux-x86_64", "http://h/a"), "error: not https"},
  };
  for (const auto& c : cases) {
    // A new client and a new Updater for each case keep the count of requests and the update ids
    // from carrying over.
    auto http = std::make_shared<FakeHttp>();
    http->answer = HttpResponse{c.status, c.body};
    Updater updater({"https://feed/latest.json", key.public_key(), "1.6.0", "linux-x86_64", "/nowhere"}, http);
    const auto found = updater.check();
    if (c.expect.starts_with("error: ")) {
      ASSERT_FALSE(found) << c.what;
      // The prefix "error: " has 7 characters; what follows needs to be just a part of the real
      // message.
      EXPECT_NE(found.error().find(c.expect.substr(7)), std::string::npos) << c.what << ": " << found.error();
    } else if (c.expect == "null") {
      // Nothing to offer is a successful result that holds JSON null, which differs from a failed
      // check.
      ASSERT_TRUE(found) << c.what << ": " << found.error();
      EXPECT_TRUE(found->is_null()) << c.what << ": " << found->dump();
    } else {
      ASSERT_TRUE(found) << c.what << ": " << found.error();
      // The whole object is compared, so an added or missing field fails. The manifest's v1.6.1 is
      // expected as 1.6.1, and the first update a new Updater finds has the id 1.
      EXPECT_EQ(*found, (Json{{"rid", 1}, {"version", c.expect}, {"currentVersion", "1.6.0"},
                              {"date", "2026-12-01T10:00:00Z"}, {"body", "New pads"}}))
          << c.what;
    }
    // Holds for the failing cases too: a bad answer is not asked for again.
    EXPECT_EQ(http->gets, 1) << c.what;
  }
}

// The name has the same form as the keys under "platforms" in the manifest, where the check looks
// up its entry.
TEST(UpdateCheck, EachBuildAsksForItsOwnPlatform) {
#ifdef _WIN32
  EXPECT_EQ(update_platform(), "windows-x86_64");
#else
  EXPECT_EQ(update_platform(), "linux-x86_64");
#endif
}

TEST(UpdateCheck, WithoutAFeedAddressNothingIsFetched) {
  auto http = std::make_shared<FakeHttp>();
  // A release far above 1.6.0 is ready to be served, so the null below comes from not asking and
  // not from the answer.
  http->answer = HttpResponse{200, manifest("9.0.0", "c2ln")};
  Updater updater({"", "", "1.6.0", "linux-x86_64", "/nowhere"}, http);
  const auto found = updater.check();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->is_null());
  // A null result alone would not show this, since a fetched manifest can lead to null as well.
  EXPECT_EQ(http->gets, 0);
}

TEST(UpdateCheck, AnUnreachableServerOrAnUnreadableKeyRejects) {
  auto http = std::make_shared<FakeHttp>();
  http->answer = make_error("Could not connect to server");
  const SigningKey key;
  Updater unreachable({"https://feed/latest.json", key.public_key(), "1.6.0", "linux-x86_64", "/nowhere"}, http);
  const auto failed = unreachable.check();
  ASSERT_FALSE(failed);
  // The client's own text is kept and follows a fixed prefix.
  EXPECT_EQ(failed.error(), "update check failed: Could not connect to server");

  // Both updaters share this client, so the answer must be replaced before the second check. The
  // release is newer and signed, which leaves the key as the reason to fail.
  http->answer = HttpResponse{200, manifest("9.0.0", key.sign_release("installer", "9.0.0"))};
  Updater keyless({"https://feed/latest.json", "", "1.6.0", "linux-x86_64", "/nowhere"}, http);
  EXPECT_FALSE(keyless.check());
}

}  // namespace
}  // namespace trovix
