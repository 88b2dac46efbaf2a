#include "host/url_policy.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

TEST(UrlPolicy, OpensHttpsAddressesOnTheMakersHostOnly) {
  const struct {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://quellberg.example/", true},
      {"https://quellberg.example", true},
      {"https://quellberg.example/products/trovix/loopmidi?from=app#top", true},
      {"HTTPS://Quellberg.EXAMPLE/Path", true},
      {"https://quellberg.example:443/", true},
      {"http://quellberg.example/", false},
      {"https://other.example/", false},
      {"https://quellberg.example.evil.test/", false},
      {"https://evil.test/quellberg.example", false},
      {"https://evil.test?https://quellberg.example/", false},
      {"https://user@quellberg.example/", false},
      {"https://quellberg.example@evil.test/", false},
      {"https://user:pass@quellberg.example/", false},
      {"https://quellberg.example:8443/", false},
      {"https://quellberg.example:/", false},
      {"https://quellberg%2eexample/", false},
      {"https:\\\\quellberg.example\\", false},
      {"https://quellberg.example/a b", false},
      {"https://quellberg.example/\n", false},
      {"https:quellberg.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"javascript://quellberg.example/%0aalert(1)", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_open_url(c.url, "quellberg.example").ok(), c.allowed) << c.url;
  EXPECT_FALSE(check_open_url("https://quellberg.example/", ""));
}

TEST(UrlPolicy, PageOriginIsMatchedExactly) {
  const struct {
    std::string_view url;
    bool own;
  } cases[] = {
      {"app://trovix/", true},       {"app://trovix", true},
      {"app://trovix/settings", true}, {"app://trovixx/", false},
      {"app://trovix.evil/", false}, {"app://evil@trovix/", false},
      {"https://trovix/", false},    {"about:blank", false},
      {"app://trovix:80/", false},   {"App://trovix/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_url(c.url, "app://trovix"), c.own) << c.url;

  // A debug build's development server.
  EXPECT_TRUE(is_page_url("http://localhost:1420/", "http://localhost:1420"));
  EXPECT_TRUE(is_page_url("http://localhost:1420/@vite/client", "http://localhost:1420"));
  EXPECT_FALSE(is_page_url("http://localhost:14200/", "http://localhost:1420"));
  EXPECT_FALSE(is_page_url("http://localhost/", "http://localhost:1420"));
  EXPECT_FALSE(is_page_url("http://localhost:1420/", ""));
}

}  // namespace
}  // namespace trovix
