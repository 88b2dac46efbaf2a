#include "core/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace trovix {
namespace {
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporaries) {
  TempDir dir;
  const auto path = dir.path() / "a.json";
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two"));
  EXPECT_EQ(read_file(path).value(), "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "a.json", "x"));
  EXPECT_FALSE(read_file(dir.path() / "none"));
}

TEST(Files, UnreadableFileIsKeptAsideBeforeReplacement) {
  TempDir dir;
  const auto path = dir.path() / "presets.json";
  auto good = [](std::string_view text) { return text.starts_with("good"); };
  ASSERT_TRUE(write_file_atomic(path, "bad 1"));
  ASSERT_TRUE(replace_file(path, "good 1", good));
  EXPECT_EQ(read_file(dir.path() / "presets.json.bad").value(), "bad 1");
  ASSERT_TRUE(replace_file(path, "good 2", good));  // a readable file is simply replaced
  EXPECT_EQ(read_file(dir.path() / "presets.json.bad").value(), "bad 1");
  ASSERT_TRUE(write_file_atomic(path, "bad 2"));
  ASSERT_TRUE(replace_file(path, "good 3", good));  // a newer bad file replaces the older one
  EXPECT_EQ(read_file(dir.path() / "presets.json.bad").value(), "bad 2");
  EXPECT_EQ(read_file(path).value(), "good 3");
}

TEST(Files, FoldersAndSiblings) {
  TempDir dir;
  const auto path = dir.path() / "x" / "y" / "mapping.json";
  ASSERT_TRUE(create_parent_folders(path));
  EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
  EXPECT_EQ(sibling_path(path, "settings.json"), dir.path() / "x" / "y" / "settings.json");
}

}  // namespace
}  // namespace trovix
