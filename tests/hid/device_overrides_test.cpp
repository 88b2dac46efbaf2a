/*
 * Tests the per-device button overrides, kept as JSON in controllers.json next to mapping.json.
 * The functions take the path of the mapping file and find the overrides file from it. Storing and
 * removing change the file, while remapping and resetting also update the live record of the open
 * pad. The tests therefore check both the text on disk and the values read back.
 */
#include "hid/sdl_manager/device_overrides.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view KEY = "2dc8:3106:Wireless Controller";

// The members are initialised in this order, so dir must come before the paths built from it. The
// config folder does not exist until something creates it.
struct DeviceOverridesTest : ::testing::Test {
  TempDir dir;
  fs::path mapping = dir.path() / "config" / "mapping.json";
  fs::path file = dir.path() / "config" / "controllers.json";

  void write(std::string_view text) {
    ASSERT_TRUE(create_parent_folders(file));
    ASSERT_TRUE(write_file_atomic(file, text));
  }
  // The marker tells an absent file from an empty one.
  std::string text() { return read_file(file).value_or("<missing>"); }
};

TEST_F(DeviceOverridesTest, StoreCreatesTheFolderAndWritesThePrettyForm) {
  EXPECT_EQ(store_device_override(mapping, KEY, "b", "cross"), "cross");
  EXPECT_EQ(store_device_override(mapping, KEY, "a", "l1"), "l1");
  EXPECT_EQ(store_device_override(mapping, KEY, "b", "r1"), "r1");  // replaces the earlier value
  EXPECT_EQ(store_device_override(mapping, "other", "x", "ps"), "ps");
  // Devices and codes are sorted, not kept in order of storing: a stands before b although b came
  // first. No newline follows the last brace.
  EXPECT_EQ(text(),
            "{\n"
            "  \"2dc8:3106:Wireless Controller\": {\n"
            "    \"a\": \"l1\",\n"
            "    \"b\": \"r1\"\n"
            "  },\n"
            "  \"other\": {\n"
            "    \"x\": \"ps\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_device_overrides(mapping).at(std::string(KEY)).at("b"), "r1");
}

TEST_F(DeviceOverridesTest, ControlsMustBeSpelledExactly) {
  // Wrong case, a trailing space, an unknown name and an empty name are all refused, and a refusal
  // must not even create the file.
  for (std::string_view control : {"Cross", "cross ", "l9", ""})
    EXPECT_EQ(store_device_override(mapping, KEY, "a", control), std::nullopt) << control;
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(DeviceOverridesTest, RemoveRewritesTheFileEvenWithoutAnEntry) {
  // There is neither a file nor a folder yet, and the call creates both.
  remove_device_overrides(mapping, KEY);
  EXPECT_EQ(text(), "{}");
  (void)store_device_override(mapping, KEY, "a", "l1");
  (void)store_device_override(mapping, "other", "a", "l2");
  remove_device_overrides(mapping, KEY);
  EXPECT_EQ(load_device_overrides(mapping), (DeviceOverrides{{"other", {{"a", "l2"}}}}));
}

TEST_F(DeviceOverridesTest, MalformedFileCountsAsEmptyAndIsKeptAsideBeforeItIsReplaced) {
  // The explicit lengths, 29 and 4, keep the zero bytes in the view; built from a plain literal it
  // would end at the first one.
  const std::string_view malformed[] = {
      "not json",
      "[]",
      R"({"k": ["a"]})",
      R"({"k": {"a": 1}})",
      R"({"k": {"a": "cross"}} trailing)",
      std::string_view("{\"k\": {\"a\": \"cross\"}}\0garbage", 29),
      std::string_view("{}\0\0", 4),
      "\xEF\xBB\xBF{}",
  };
  for (std::string_view bad : malformed) {
    write(bad);
    EXPECT_TRUE(load_device_overrides(mapping).empty()) << bad;
    EXPECT_TRUE(overrides_for_device(mapping, "k").empty()) << bad;
    EXPECT_EQ(store_device_override(mapping, KEY, "a", "cross"), "cross");
    EXPECT_EQ(load_device_overrides(mapping), (DeviceOverrides{{std::string(KEY), {{"a", "cross"}}}}));
    // The old content is kept byte for byte, and each round replaces the copy from the round
    // before.
    EXPECT_EQ(read_file(dir.path() / "config" / "controllers.json.bad").value_or(""), bad);
  }
  write("{\"k\": {\"a\": \"cross\"}}  \n");  // white space after the object is fine
  EXPECT_EQ(load_device_overrides(mapping).size(), 1u);
}

TEST_F(DeviceOverridesTest, OfARepeatedDeviceOrCodeTheLaterEntryWins) {
  // The second j replaces the whole first one and is not merged with it, so its a entry is gone.
  write(R"({"k": {"a": "cross", "a": "l1"}, "j": {"a": "ps"}, "j": {"b": "r1"}})");
  EXPECT_EQ(load_device_overrides(mapping),
            (DeviceOverrides{{"k", {{"a", "l1"}}}, {"j", {{"b", "r1"}}}}));
  (void)store_device_override(mapping, KEY, "a", "cross");
  // Repeated keys do not make a file malformed, so storing sets no copy aside.
  EXPECT_FALSE(fs::exists(dir.path() / "config" / "controllers.json.bad"));
}

TEST_F(DeviceOverridesTest, OnlyKnownControlsTakeEffect) {
  // One bad control drops only its own entry: b stays in effect while a and x are ignored.
  write(R"({"k": {"a": "l9", "b": "cross", "x": "Cross"}})");
  EXPECT_EQ(overrides_for_device(mapping, "k"), (ButtonOverrides{{"b", "cross"}}));
  EXPECT_TRUE(overrides_for_device(mapping, "absent").empty());
  EXPECT_TRUE(overrides_for_device(dir.path() / "nowhere" / "mapping.json", "k").empty());
}

TEST_F(DeviceOverridesTest, LiveRecordChangesOnlyForTheOpenPadsKey) {
  Guarded<ActiveOverrides> active(ActiveOverrides{std::string(KEY), {{"a", "l1"}}});
  EXPECT_TRUE(remap_device_button(mapping, active, KEY, "b", "cross"));
  // The key is not that of the open pad, so the entry goes to the file and the record stays as it
  // is.
  EXPECT_TRUE(remap_device_button(mapping, active, "other", "x", "ps"));
  EXPECT_FALSE(remap_device_button(mapping, active, KEY, "y", "Square"));
  EXPECT_EQ((*active.lock())->overrides, (ButtonOverrides{{"a", "l1"}, {"b", "cross"}}));
  EXPECT_EQ(lookup_override(active, "b"), "cross");
  EXPECT_EQ(lookup_override(active, "x"), std::nullopt);
  EXPECT_EQ(overrides_for_device(mapping, "other"), (ButtonOverrides{{"x", "ps"}}));

  reset_device_buttons(mapping, active, "other");
  EXPECT_EQ((*active.lock())->overrides.size(), 2u);
  reset_device_buttons(mapping, active, KEY);
  EXPECT_TRUE((*active.lock())->overrides.empty());
  // Resetting clears the overrides but keeps the key, since the pad is still open.
  EXPECT_EQ((*active.lock())->device_key, KEY);
  EXPECT_EQ(text(), "{}");
}

TEST_F(DeviceOverridesTest, PoisonedRecordGivesNoOverridesButTheFileStillChanges) {
  auto active = new_active_overrides();
  (*active->lock())->device_key = KEY;
  (*active->lock())->overrides = {{"a", "l1"}};
  // Poisoned only after it was filled, so the empty lookup below comes from the poisoning and not
  // from a missing entry.
  active->poison();
  EXPECT_EQ(lookup_override(*active, "a"), std::nullopt);
  EXPECT_TRUE(remap_device_button(mapping, *active, KEY, "b", "cross"));
  EXPECT_EQ(overrides_for_device(mapping, KEY), (ButtonOverrides{{"b", "cross"}}));
  reset_device_buttons(mapping, *active, KEY);
  EXPECT_EQ(text(), "{}");
}

}  // namespace
}  // namespace trovix
