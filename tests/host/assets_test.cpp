/*
 * Looks up page files by request path, unpacks them and compares the results with known answers.
 * Lookup, damage and policy cases run on a small fixture table, while one test walks the table of
 * the real page files and compares it with the directory on disk. A lookup yields a pointer to a
 * table entry; the bytes come from a separate decompress step, which can fail.
 */
#include "host/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "fixture_assets.h"
#include "ui_assets.h"

namespace trovix {
namespace {

TEST(Assets, RequestPathFallsBackToHtmlThenIndexThenEntryDocument) {
  const struct {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app.js", "/app.js"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/hello%20world.txt", "/hello world.txt"},
      {"/hello%2world.txt", "/index.html"},  // malformed escape names nothing
      {"/settings/midi", "/index.html"},
      {"/APP.JS", "/index.html"},  // paths are case-sensitive
  };
  for (const auto& c : cases) {
    const Asset* asset = resolve_asset(fixture_assets(), c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
  const Asset* about = resolve_asset(fixture_assets(), "/about");
  EXPECT_EQ(decompress(*about).value(), "<!doctype html><html><body>about page</body></html>\n");
}

// Unlike request paths, extensions match in either case, so /LOGO.PNG is still a PNG. A dot in a
// directory name is no extension: /dir.d/README gets the same fallback type as /README.
TEST(Assets, MediaTypesFollowTheExtension) {
  const struct {
    std::string_view path, type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.BkX1.js", "text/javascript"},
      {"/_app/immutable/assets/0.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/fonts/inter-400.woff2", "font/woff2"},
      {"/favicon.png", "image/png"},
      {"/LOGO.PNG", "image/png"},
      {"/icon.svg", "image/svg+xml"},
      {"/README", "application/octet-stream"},
      {"/dir.d/README", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

TEST(Assets, EveryEmbeddedPageFileDecompressesToItsSource) {
  namespace fs = std::filesystem;
  const AssetTable& table = ui_assets();
  std::size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TROVIX_UI_DIR))
    if (entry.is_regular_file()) ++on_disk;
  // The loop below visits table entries only, so a source file missing from the table would go
  // unnoticed without this count.
  ASSERT_EQ(table.files.size(), on_disk);
  for (const Asset& asset : table.files) {
    // The leading slash has to go: joining a path that starts with one would drop the directory
    // instead of extending it.
    const auto source = read_file(fs::path(TROVIX_UI_DIR) / asset.path.substr(1));
    ASSERT_TRUE(source) << asset.path;
    EXPECT_EQ(decompress(asset).value(), *source) << asset.path;
    EXPECT_EQ(find_asset(table, asset.path), &asset) << asset.path;
  }
  EXPECT_NE(find_asset(table, "/index.html"), nullptr);
}

TEST(Assets, DamagedFileIsAnErrorNotAShortFile) {
  const Asset& index = *find_asset(fixture_assets(), "/index.html");
  // Half the compressed bytes with the true size must fail to unpack; below, intact bytes with a
  // size one too large must fail as well.
  const Asset truncated{index.path, index.brotli.first(index.brotli.size() / 2), index.size};
  EXPECT_FALSE(decompress(truncated));
  const Asset wrong_size{index.path, index.brotli, index.size + 1};
  EXPECT_FALSE(decompress(wrong_size));
}

TEST(Assets, PolicyAllowsOwnOriginAndTheInlineScriptByHash) {
  // sha256 of "window.started = 1;", the fixture's one inline script, computed independently.
  const std::string hash = "'sha256-i8MC6Erq2r3i7j0YUVnS+Xlb6nMGjm+lkFaBNOLjifQ='";
  ASSERT_EQ(fixture_assets().script_hashes.size(), 1u);
  EXPECT_EQ(fixture_assets().script_hashes[0], hash);
  const std::string policy = content_security_policy(fixture_assets());
  EXPECT_NE(policy.find("default-src 'self';"), std::string::npos);
  // The closing semicolon is part of the match, so nothing may follow the hash in this directive.
  EXPECT_NE(policy.find("script-src 'self' " + hash + ";"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

}  // namespace
}  // namespace trovix
