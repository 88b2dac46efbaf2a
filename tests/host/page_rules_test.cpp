#include "host/page_rules.h"

#include <gtest/gtest.h>

#include "fixture_assets.h"

namespace trovix {
namespace {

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
  EXPECT_EQ(dev.script_pattern(), "http://localhost/*");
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
  EXPECT_EQ(rules.file_for("app://other/", "/"), nullptr);
  HostSettings without_files = page_settings();
  without_files.assets = nullptr;
  EXPECT_EQ(PageRules(without_files).file_for("app://localhost/", "/"), nullptr);

  EXPECT_EQ(rules.response_headers(*index),
            (std::vector<ResponseHeader>{{"Content-Type", std::string(mime_type("/index.html"))},
                                         {"Content-Security-Policy", content_security_policy(fixture_assets())},
                                         {"X-Content-Type-Options", "nosniff"}}));
}

TEST(PageRules, OpenUrlOnlyOnTheConfiguredHost) {
  const PageRules rules(page_settings());
  EXPECT_TRUE(rules.check_open_url("https://quellberg.example/products"));
  EXPECT_FALSE(rules.check_open_url("https://other.example/"));
  EXPECT_FALSE(rules.check_open_url("http://quellberg.example/"));
}

}  // namespace
}  // namespace trovix
