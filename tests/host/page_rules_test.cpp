/*
 * Checks the rules that tie a page to its own origin: which addresses it may load or call from,
 * which file answers a request, with which headers, and which links may open outside. Each test
 * builds its rules from the same settings, varying the development server, the kind of origin or
 * the asset table. Requests are judged by origin first, then resolved to a file with the usual
 * fallbacks.
 */
#include "host/page_rules.h"

#include <gtest/gtest.h>

#include "fixture_assets.h"

namespace trovix {
namespace {

// An empty dev_server means the page comes from the embedded files; any other value becomes the
// page's origin.
HostSettings page_settings(std::string dev_server = "") {
  HostSettings settings;
  settings.page_host = "localhost";
  settings.dev_server = std::move(dev_server);
  settings.url_host = "quellberg.example";
  settings.assets = &fixture_assets();
  return settings;
}

TEST(PageRules, OriginAndScriptPatternFollowTheServer) {
  const PageRules embedded(page_settings());
  EXPECT_EQ(embedded.origin(), "app://localhost");
  EXPECT_EQ(embedded.script_pattern(), "app://localhost/*");
  const PageRules dev(page_settings("http://localhost:1420"));
  EXPECT_EQ(dev.origin(), "http://localhost:1420");
  // The pattern leaves the port out: port 1420 is part of the origin but not of the script match.
  EXPECT_EQ(dev.script_pattern(), "http://localhost/*");
  // In this mode .localhost is appended to the page host, so "localhost" becomes
  // localhost.localhost, and the app scheme no longer counts as the page's own.
  const PageRules https(page_settings(), PageOrigin::LocalHttps);
  EXPECT_EQ(https.origin(), "https://localhost.localhost");
  EXPECT_EQ(https.script_pattern(), "https://localhost.localhost/*");
  EXPECT_TRUE(https.may_navigate("https://localhost.localhost/"));
  EXPECT_FALSE(https.may_navigate("app://localhost/"));
}

// Navigation and calls count only for the page's own origin (its matching is UrlPolicy's).
TEST(PageRules, OnlyThePagesOwnOriginNavigatesAndCalls) {
  const PageRules rules(page_settings());
  const struct {
    std::string_view url;
    bool own;
  } cases[] = {
      {"app://localhost/settings?x=1#top", true},
      {"app://localhost.evil.test/", false},
      {"http://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.may_navigate(c.url), c.own) << c.url;
    // Loading an address and calling from it must agree for each case, so a page that may not be
    // shown may not call either.
    EXPECT_EQ(rules.check_call(true, c.url).ok(), c.own) << c.url;
  }
  // A call that is not text is refused even from the page.
  const auto refused = rules.check_call(false, "app://localhost/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused: the call did not come from the page");
}

TEST(PageRules, FilesOnlyForThePagesOriginWithTheirHeaders) {
  const PageRules rules(page_settings());
  const Asset* index = rules.file_for("app://localhost/", "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "/index.html");
  // The path alone would find a file; the foreign origin is what turns it away. Without an asset
  // table the right origin gets null too.
  EXPECT_EQ(rules.file_for("app://other/", "/"), nullptr);
  HostSettings without_files = page_settings();
  without_files.assets = nullptr;
  EXPECT_EQ(PageRules(without_files).file_for("app://localhost/", "/"), nullptr);

  // The whole list is compared, so an added, missing or reordered header fails the test.
  EXPECT_EQ(rules.response_headers(*index),
            (std::vector<ResponseHeader>{{"Content-Type", std::string(mime_type("/index.html"))},
                                         {"Content-Security-Policy", content_security_policy(fixture_assets())},
                                         {"X-Content-Type-Options", "nosniff"}}));
}

// What a view that intercepts requests sends: the file the address picks (its query and
// fragment ignored, the same fallbacks), decompressed, with exactly the headers above.
TEST(PageRules, RespondsWithTheFileItsHeadersOrNotFound) {
  const PageRules rules(page_settings(), PageOrigin::LocalHttps);
  const struct {
    std::string_view url;
    std::string_view file;
  } cases[] = {
      {"https://localhost.localhost", "/index.html"},
      {"https://localhost.localhost/?x=1", "/index.html"},
      {"https://localhost.localhost/style.css#top", "/style.css"},
      {"https://localhost.localhost/about?lang=de", "/about.html"},
      {"https://localhost.localhost/hello%20world.txt", "/hello world.txt"},
      {"https://localhost.localhost/no/such/route", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto response = rules.respond(c.url);
    ASSERT_TRUE(response) << c.url;
    const Asset* file = find_asset(fixture_assets(), c.file);
    ASSERT_NE(file, nullptr) << c.file;
    EXPECT_EQ(response->body, *decompress(*file)) << c.url;
    EXPECT_EQ(response->headers, rules.response_headers(*file)) << c.url;
  }
  // The last address begins with the page's full origin but goes on with a longer host name, so a
  // plain prefix comparison would wrongly accept it.
  for (const std::string_view outside : {"https://evil.example/index.html", "app://localhost/", "https://localhost.localhost.evil/"}) {
    const auto refused = rules.respond(outside);
    ASSERT_FALSE(refused) << outside;
    EXPECT_EQ(refused.error(), "not found: " + std::string(outside));
  }
  EXPECT_FALSE(rules.may_open_window());
}

// Host and scheme must both fit: another host fails over https, and the right host fails over
// http.
TEST(PageRules, OpenUrlOnlyOnTheConfiguredHost) {
  const PageRules rules(page_settings());
  EXPECT_TRUE(rules.check_open_url("https://quellberg.example/products"));
  EXPECT_FALSE(rules.check_open_url("https://other.example/"));
  EXPECT_FALSE(rules.check_open_url("http://quellberg.example/"));
}

}  // namespace
}  // namespace trovix
