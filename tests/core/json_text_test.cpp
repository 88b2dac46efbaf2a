/*
 * Holds append_json_float and append_json_string to the same bytes as to_compact_json gives for a
 * Json value. The expected text is computed and not spelled out, so a change to one writer alone
 * fails here.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "core/json.h"

namespace trovix {
namespace {

// The text the value writer gives for one float.
std::string written_as_value(float value) { return to_compact_json(float_json(value)); }

std::string appended(float value) {
  std::string out = "x";  // appends, never replaces
  append_json_float(out, value);
  // Dropping one character removes the x; had the call replaced the string, the number would lose
  // its first character and the comparison would fail.
  return out.substr(1);
}

TEST(JsonText, FloatsMatchTheValueWriter) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[] = {
      0.0f, -0.0f, 1.0f, -1.0f, 0.35f, 0.1f + 0.2f, 1.0f / 3.0f, 0.02f, -0.98f, 2.0f * 0.3f - 1.0f,
      // where the layout turns from digits to an exponent, on both sides
      0.001f, 0.0001f, 0.00012f, 0.00001f, 1e-5f, 1.8e-5f, 1e-7f, -1e-7f, 100.0f, 12345.678f, 16777216.0f,
      1e14f, 1e15f, 9.9e14f, 1e16f, 1.2345e15f, 123456789012345678.0f, 1e20f, 1e38f,
      std::numeric_limits<float>::max(), std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
      1e-40f, std::numeric_limits<float>::quiet_NaN(), inf, -inf,
  };
  // The texts are compared, not the floats, so NaN can match and -0.0 stays distinct from 0.0.
  for (float value : cases) EXPECT_EQ(appended(value), written_as_value(value)) << std::bit_cast<std::uint32_t>(value);
}

TEST(JsonText, RandomFloatsMatchTheValueWriter) {
  std::uint64_t seed = std::random_device{}();
  if (const char* given = std::getenv("TROVIX_JSON_SEED")) seed = std::strtoull(given, nullptr, 10);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
  // Odd turns take 32 random bits as a float, which can be NaN, infinite or subnormal; even turns
  // stay within -1 to 1.
  for (int i = 0; i < 100'000; ++i) {
    // Every bit pattern, and the values a pad gives.
    const float value = i % 2 ? std::bit_cast<float>(static_cast<std::uint32_t>(random())) : axis(random);
    ASSERT_EQ(appended(value), written_as_value(value))
        << "bits " << std::bit_cast<std::uint32_t>(value) << "; replay with TROVIX_JSON_SEED=" << seed;
  }
}

TEST(JsonText, StringsMatchTheValueWriter) {
  // The length 8 keeps the NUL and the text after it; without it the view would end after nul.
  const std::string_view cases[] = {
      "", "cross", "left_stick_up", "a \"quoted\" \\ name", "tab\there", std::string_view("nul\0byte", 8),
      "caf\xC3\xA9", "bad \xFF byte", "\x7F",
  };
  for (std::string_view text : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, to_compact_json(Json(text))) << text;
  }
}

}  // namespace
}  // namespace trovix
