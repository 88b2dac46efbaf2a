/*
 * Exercises saving through a temporary file in the target's folder and the work around it: reading
 * back, finding a free temporary name, clearing leftovers and keeping an unreadable file under a
 * .bad name. Each test has its own TempDir, so counting or listing that folder shows what a call
 * left behind.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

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
  // One entry after two saves is the target itself, with neither temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Saving does not create a missing parent folder; it fails, so create_parent_folders has to come
  // first.
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "a.json", "x"));
  EXPECT_FALSE(read_file(dir.path() / "none"));
}

TEST(Files, TakenTemporaryNamesDoNotBlockASave) {
  TempDir dir;
  const auto path = dir.path() / "mapping.json";
  // Left by saves that were cut short: the names the next tokens would give.
  for (const char* token : {"0000000000000007", "0000000000000008"})
    ASSERT_TRUE(write_file_atomic(dir.path() / (std::string(".mapping.json.tmp-") + token), "left over"));
  std::uint64_t next = 7;
  // Tokens 7 and 8 give names already taken, so 9 is the first that works, and the counter stands
  // at 10 after three calls.
  ASSERT_TRUE(write_file_atomic(path, "saved", [&] { return next++; }));
  EXPECT_EQ(read_file(path).value(), "saved");
  EXPECT_EQ(next, 10u);
  ASSERT_TRUE(write_file_atomic(path, "again"));
  // A name that stays taken ends in an error after a few tries, not in a loop.
  EXPECT_FALSE(write_file_atomic(path, "never", [] { return std::uint64_t{7}; }));
}

TEST(Files, LeftoverTemporariesOfOurFilesAreRemoved) {
  TempDir dir;
  // Only the first two go: a leftover starts with a dot, then one of our names, then .tmp- and a
  // token. A foreign name or a missing dot keeps a file.
  for (const char* name : {".mapping.json.tmp-123-0", ".presets.json.tmp-00ff", "mapping.json",
                           ".other.json.tmp-1", "mapping.json.tmp-1"})
    ASSERT_TRUE(write_file_atomic(dir.path() / name, "x"));
  const std::array<std::string_view, 2> ours{"mapping.json", "presets.json"};
  remove_leftover_temporaries(dir.path(), ours);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"mapping.json", ".other.json.tmp-1", "mapping.json.tmp-1"}));
  remove_leftover_temporaries(dir.path() / "missing", ours);  // no folder: nothing to do
}

TEST(Files, UnreadableFileIsKeptAsideBeforeReplacement) {
  TempDir dir;
  const auto path = dir.path() / "presets.json";
  // Applied to the content already on disk, this decides whether the old file is set aside.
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
  // Only the last part of the path is swapped; neither file has to exist.
  EXPECT_EQ(sibling_path(path, "settings.json"), dir.path() / "x" / "y" / "settings.json");
}

}  // namespace
}  // namespace trovix
