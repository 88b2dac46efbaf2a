// Every file the program reads takes only one JSON value with white space around it, nested no
// deeper than the limit: anything else reads as unreadable, and nothing crashes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analytics/queue.h"
#include "analytics/state.h"
#include "core/files.h"
#include "core/json.h"
#include "hid/sdl_manager/device_overrides.h"
#include "mapping/storage.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// A depth of 3 gives "[[[]]]", and 0 gives an empty string.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A valid object with an unknown member nested so that the whole text is `depth` deep.
std::string with_deep_member(const std::string& object, std::size_t depth) {
  // The outer object is one level itself, so the member gets depth - 1. With {"debug":true} and
  // depth 3 the result is {"deep":[[]],"debug":true}. The object needs at least one member, or the
  // added comma would make the text invalid, and depth must not be 0, as the subtraction would
  // wrap around.
  return "{\"deep\":" + nested_arrays(depth - 1) + "," + object.substr(1);
}

// One kind of file: its name beside mapping.json, a text that reads, a maker of texts with a given
// nesting depth, and the probe that tells whether the content got through.
struct FileKind {
  std::string name;
  std::string valid;
  std::function<std::string(std::size_t depth)> nested;
  // Whether the file at this path reads as `valid` rather than as the defaults.
  std::function<bool(const fs::path& mapping_path)> reads;
};

// Each valid text differs from what an unreadable file gives, such as debug being true, so a probe
// can tell the two apart. The queue file must stay last, because a test below takes it with
// back().
std::vector<FileKind> file_kinds() {
  const std::string queue_event = R"({"event":"e","distinct_id":"d","properties":{},"timestamp":"t"})";
  return {
      {"mapping.json", mapping_to_json_compact(midi_drums_mapping()),
       [](std::size_t d) { return with_deep_member(mapping_to_json_compact(midi_drums_mapping()), d); },
       [](const fs::path& m) { return load_mapping(m) == midi_drums_mapping(); }},
      {"presets.json", R"({"presets":{},"current":"Drums"})",
       [](std::size_t d) { return with_deep_member(R"({"presets":{},"current":"Drums"})", d); },
       [](const fs::path& m) { return load_user_presets(m).current == "Drums"; }},
      {"settings.json", R"({"debug":true})",
       [](std::size_t d) { return with_deep_member(R"({"debug":true})", d); },
       [](const fs::path& m) { return load_settings(m).debug; }},
      {"controllers.json", R"({"k":{"a":"cross"}})",
       // A device's entry holds only strings, so nesting never reads here.
       [](std::size_t d) { return with_deep_member(R"({"k":{"a":"cross"}})", d); },
       [](const fs::path& m) { return load_device_overrides(m).size() == 1; }},
      {"analytics.json", R"({"first_seen":"2026-01-01T00:00:00Z"})",
       [](std::size_t d) { return with_deep_member(R"({"first_seen":"2026-01-01T00:00:00Z"})", d); },
       [](const fs::path& m) {
         // A missing file becomes an empty string here, which is not a JSON value and so counts as
         // unreadable.
         auto state = parse_state(read_file(sibling_path(m, "analytics.json")).value_or(""));
         return state && state->first_seen.has_value();
       }},
      {"analytics_queue.json", "[" + queue_event + "]",
       [](std::size_t d) {
         // The array, the event and its properties object already make three levels, so d - 3 are
         // left for the arrays. The depth passed in must be at least 3.
         return R"([{"event":"e","distinct_id":"d","properties":{"deep":)" + nested_arrays(d - 3) +
                R"(},"timestamp":"t"}])";
       },
       [](const fs::path& m) { return take_queue_file(sibling_path(m, "analytics_queue.json")).size() == 1; }},
  };
}

TEST(FileReaders, OnlyOneJsonValueReads) {
  // White space in front or behind is accepted; a byte-order mark or a NUL on either side makes
  // the whole file unreadable, even though the value itself is intact. The explicit length 8 is
  // needed because a plain C string would end at the leading NUL and add nothing.
  const struct {
    const char* what;
    std::function<std::string(const std::string& valid)> text;
    bool reads;
  } cases[] = {
      {"as written", [](const std::string& v) { return v; }, true},
      {"white space around", [](const std::string& v) { return " \t\r\n" + v + "\n "; }, true},
      {"byte-order mark", [](const std::string& v) { return "\xEF\xBB\xBF" + v; }, false},
      {"NUL and more", [](const std::string& v) { return v + std::string("\0garbage", 8); }, false},
      {"ending in NULs", [](const std::string& v) { return v + std::string(2, '\0'); }, false},
      {"NUL before it", [](const std::string& v) { return std::string(1, '\0') + v; }, false},
  };
  for (const auto& kind : file_kinds()) {
    for (const auto& c : cases) {
      // A fresh folder for each case, since reading can change the folder: taking the queue file
      // removes it.
      TempDir dir;
      const auto mapping_path = dir.path() / "mapping.json";
      ASSERT_TRUE(write_file_atomic(sibling_path(mapping_path, kind.name), c.text(kind.valid)));
      EXPECT_EQ(kind.reads(mapping_path), c.reads) << kind.name << ": " << c.what;
    }
  }
}

TEST(FileReaders, NestingBeyondTheLimitReadsAsUnreadableWithoutACrash) {
  // The first two depths pin the limit from both sides. The third is far beyond it, deep enough
  // that a reader recursing once per level without a limit could exhaust the stack.
  const struct {
    std::size_t depth;
    bool reads;
  } cases[] = {{JSON_NESTING_LIMIT, true}, {JSON_NESTING_LIMIT + 1, false}, {100'000, false}};
  for (const auto& kind : file_kinds()) {
    for (const auto& c : cases) {
      TempDir dir;
      const auto mapping_path = dir.path() / "mapping.json";
      ASSERT_TRUE(write_file_atomic(sibling_path(mapping_path, kind.name), kind.nested(c.depth)));
      // In controllers.json the extra member is an array where a device's entry belongs. Even at
      // an allowed depth this spoils the whole file: if just that entry were skipped, "k" would
      // remain and the probe would count one device.
      const bool expected = c.reads && kind.name != "controllers.json";
      EXPECT_EQ(kind.reads(mapping_path), expected) << kind.name << " nested " << c.depth;
    }
  }
}

TEST(FileReaders, AQueueFileTooDeepIsKeptAsideSoTheNextStartReadsNothing) {
  TempDir dir;
  const auto queue = dir.path() / "analytics_queue.json";
  // back() is the analytics queue, the last entry of the list.
  const auto deep = file_kinds().back().nested(100'000);
  ASSERT_TRUE(write_file_atomic(queue, deep));
  EXPECT_TRUE(take_queue_file(queue).empty());
  // The file has been moved, not copied: the original name is free again, and the unreadable text
  // is found byte for byte under the name ending in ".bad".
  EXPECT_FALSE(fs::exists(queue));
  EXPECT_EQ(read_file(dir.path() / "analytics_queue.json.bad").value_or(""), deep);
}

}  // namespace
}  // namespace trovix
