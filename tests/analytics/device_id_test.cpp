/*
 * Checks how get_or_create_device_id finds, creates and repairs the device_id file that sits
 * beside the mapping file whose path it is given. Usable text is returned trimmed and the file is
 * left alone; a missing, blank or non-UTF-8 file gets a new UUID, which later calls must return
 * again. Each case works in its own temporary folder, so no id carries over between cases.
 */
#include "analytics/device_id.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// regex_match must cover the whole text, so a trailing line break or an upper-case digit fails.
// The third group starts with the version, 4, and the fourth with 8, 9, a or b, the variant bits.
bool is_uuid_v4(const std::string& text) {
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

TEST(NewUuidV4, IsRandomWithVersionAndVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = new_uuid_v4().value();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller than the number of rounds.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(DeviceId, KeepsAnyNonBlankTextTrimmedWithoutRewritingTheFile) {
  const struct {
    const char* content;
    const char* id;
  } cases[] = {
      {"4f1c2b9e-6d2a-4c1e-9a3b-0c2d4e6f8a1b\n", "4f1c2b9e-6d2a-4c1e-9a3b-0c2d4e6f8a1b"},
      {"  not a uuid at all \r\n", "not a uuid at all"},
      {"\xe3\x80\x80id\xe2\x80\xa8", "id"},  // ideographic space, line separator
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto mapping = dir.path() / "mapping.json";
    ASSERT_TRUE(write_file_atomic(dir.path() / "device_id", c.content));
    EXPECT_EQ(get_or_create_device_id(mapping).value(), c.id);
    EXPECT_EQ(read_file(dir.path() / "device_id").value_or(""), c.content);
  }
}

TEST(DeviceId, MissingFileGetsANewIdThatStays) {
  TempDir dir;
  const auto mapping = dir.path() / "mapping.json";
  const auto id = get_or_create_device_id(mapping).value();
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(read_file(dir.path() / "device_id").value_or(""), id);  // no line break
  // The second call must read the stored id back; generating another would change it.
  EXPECT_EQ(get_or_create_device_id(mapping).value(), id);
}

TEST(DeviceId, BlankOrNonUtf8FileIsReplacedAndNonTextKeptAside) {
  // Blank files hold nothing worth keeping and are simply replaced. The last content starts with
  // 0xFF, which UTF-8 never uses, and is given an explicit length because it contains a zero byte.
  const struct {
    std::string content;
    bool kept_aside;
  } cases[] = {
      {"", false},
      {"  \n\t\r\n ", false},
      {std::string("\xff\xfe\x00\x41", 4), true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto mapping = dir.path() / "mapping.json";
    ASSERT_TRUE(write_file_atomic(dir.path() / "device_id", c.content));
    const auto id = get_or_create_device_id(mapping).value();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    EXPECT_EQ(read_file(dir.path() / "device_id").value_or(""), id);
    EXPECT_EQ(get_or_create_device_id(mapping).value(), id);
    EXPECT_EQ(fs::exists(dir.path() / "device_id.bad"), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_EQ(read_file(dir.path() / "device_id.bad").value_or(""), c.content);
    }
  }
}

// With nowhere to store an id the call still succeeds, but the ids differ because nothing was
// saved between the calls.
TEST(DeviceId, MissingFolderGivesAFreshIdEveryCallAndCreatesNothing) {
  TempDir dir;
  const auto mapping = dir.path() / "absent" / "mapping.json";
  const auto first = get_or_create_device_id(mapping).value();
  const auto second = get_or_create_device_id(mapping).value();
  EXPECT_TRUE(is_uuid_v4(first));
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

}  // namespace
}  // namespace trovix
