/*
 * Covers strict reading of JSON and writing it in a fixed layout. Text goes through parse_json
 * into a Json value, which the json_read functions and RecordReader turn into fields, numbers,
 * strings and word choices. The writing tests go the other way, from values to compact or pretty
 * text. Messages and layouts are compared as exact strings, so a change of wording, spacing or
 * number form fails here.
 */
#include "core/json.h"
#include "core/record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>

namespace trovix {
namespace {

using json_read::Field;

// The flag marks a required field, and the position is the field's place when a record comes as an
// array: a, b, c map to elements 0, 1, 2.
constexpr Field kFields[] = {{"a", true}, {"b", false}, {"c", true}};

TEST(Json, ParseKeepsRepeatedMembersAndRejectsTrailingText) {
  auto v = parse_json(R"( {"x": 1, "x": 2} )");
  ASSERT_TRUE(v) << v.error();
  // Both x members survive the parse; without that, record_fields could not report a duplicate.
  EXPECT_EQ(std::distance(v->items().begin(), v->items().end()), 2);

  for (const char* bad : {"{} x", "{}{}", "", "[1,]", "\"\xff\""}) EXPECT_FALSE(parse_json(bad)) << bad;
  EXPECT_TRUE(parse_json(" \t\r\n[1] \n"));
}

TEST(Json, RecordFieldsFromObjectOrArray) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
  };
  // Repeats count only for listed names, so two zzz members pass. The array [1] lacks b and c, yet
  // the error names c because b is optional; four elements exceed the three fields.
  const Case cases[] = {
      {R"({"a":1,"c":3})", ""},
      {R"({"c":3,"zzz":[1,{}],"a":1,"b":2})", ""},
      {R"({"a":1,"a":1,"c":3})", "duplicate field `a`"},
      {R"({"a":1,"zzz":1,"zzz":2,"c":3})", ""},
      {R"({"A":1,"c":3})", "missing field `a`"},
      {R"({"b":1})", "missing field `a`"},
      {R"([1,2,3])", ""},
      {R"([1])", "invalid length 1, expected R with field `c`"},
      {R"([1,2,3,4])", "invalid length 4, expected R with at most 3 elements"},
      {R"("a")", "invalid type: string \"a\", expected R"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = json_read::record_fields(*v, "R", kFields);
    if (*c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ((*r)[0]->get<int>(), 1);
    }
  }
  auto arr = parse_json("[1,2,3]");
  // With the list cut to a and b, three elements are one too many.
  auto r = json_read::record_fields(*arr, "R", std::span(kFields, 2));
  ASSERT_FALSE(r);
}

// Fields are read by name, whatever order the reader asks in; a name the record does not list
// is an error rather than another field's value.
TEST(Json, RecordReaderReadsByName) {
  for (const char* text : {R"({"c":3,"a":1,"b":2})", "[1,2,3]"}) {
    const auto value = parse_json(text);
    auto record = RecordReader::open(*value, "R", kFields);
    ASSERT_TRUE(record) << text;
    std::uint8_t a = 0, b = 0, c = 0;
    record->read("c", c, json_read::u8);
    record->read("a", a, json_read::u8);
    record->read("b", b, json_read::u8);
    ASSERT_FALSE(record->error()) << text;
    EXPECT_EQ(std::tie(a, b, c), std::make_tuple(1, 2, 3)) << text;
    record->read("d", a, json_read::u8);
    ASSERT_TRUE(record->error());
    EXPECT_EQ(record->error()->message, "at d: not a field of this record");
  }
}

TEST(Json, ScalarReaders) {
  struct Case {
    const char* text;
    bool u8_ok;
    bool u32_ok;
  };
  // Whole amounts written as 1.0 or 1e2 are refused, since the written form counts. 255 and
  // 4294967295 are the largest u8 and u32, and the next integer up fails in each.
  const Case cases[] = {
      {"0", true, true},       {"255", true, true},    {"256", false, true},
      {"-1", false, false},    {"1.5", false, false},  {"1.0", false, false},
      {"1e2", false, false},   {"4294967295", false, true}, {"4294967296", false, false},
      {"\"1\"", false, false}, {"null", false, false},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json_read::u8(*v).ok(), c.u8_ok) << c.text;
    EXPECT_EQ(json_read::u32(*v).ok(), c.u32_ok) << c.text;
  }
  EXPECT_EQ(json_read::u8(*parse_json("200")).value(), 200);
  EXPECT_EQ(json_read::u8(*parse_json("256")).error(), "invalid value: integer `256`, expected u8");
  // Null is an error for a plain string but an empty optional for optional_string; an empty string
  // is a value.
  EXPECT_FALSE(json_read::string(Json(nullptr)));
  EXPECT_EQ(json_read::string(Json("")).value(), "");
  EXPECT_EQ(json_read::optional_string(Json(nullptr)).value(), std::nullopt);
}

TEST(Json, EnumerationAsWordOrOneKeyObject) {
  constexpr std::string_view words[] = {"hold", "toggle"};
  // The result is the index into words, so toggle gives 1. The object form needs exactly one key,
  // with null as its value.
  EXPECT_EQ(json_read::enumeration(*parse_json(R"("toggle")"), words).value(), 1u);
  EXPECT_EQ(json_read::enumeration(*parse_json(R"({"toggle": null})"), words).value(), 1u);
  for (const char* bad : {R"("Toggle")", R"({"toggle": 1})", R"({"toggle": null, "hold": null})", "1",
                          R"({})", "null"})
    EXPECT_FALSE(json_read::enumeration(*parse_json(bad), words)) << bad;
}

TEST(Json, ErrorPlaces) {
  // Built from the innermost step outwards: each wrapper puts its step before the place so far,
  // and the final text has a single leading "at".
  auto e = json_read::in_field("bindings", json_read::in_index(3, json_read::in_field("target", "boom").message).message);
  EXPECT_EQ(e.message, "at bindings[3].target: boom");
}

TEST(Json, PrettyAndCompactLayouts) {
  Json v = Json::object();
  v["a"] = Json::array({1, 2});
  v["b"] = Json::array();
  v["c"] = Json::object();
  v["d"] = nullptr;
  // A lone 0xff byte is not UTF-8; the writer puts U+FFFD, bytes ef bf bd, in its place instead of
  // failing.
  v["e"] = "x\xff";
  EXPECT_EQ(to_pretty_json(v),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": [],\n  \"c\": {},\n  \"d\": null,\n"
            "  \"e\": \"x\xef\xbf\xbd\"\n}");
  EXPECT_EQ(to_compact_json(v), "{\"a\":[1,2],\"b\":[],\"c\":{},\"d\":null,\"e\":\"x\xef\xbf\xbd\"}");
}

TEST(Json, OnlyTheWholeTextAsOneValueNestedWithinTheLimitParses) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Explicit lengths keep the NUL bytes in the text; a plain literal would stop at the first one.
  // An object counts as a level too, so one around JSON_NESTING_LIMIT arrays is one too deep.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {" {}\r\n\t", true},
      {"\xEF\xBB\xBF{}", false},
      {std::string("{}\0garbage", 10), false},
      {std::string("{}\0\0", 4), false},
      {std::string("\"a\0b\"", 5), false},
      {nested(JSON_NESTING_LIMIT), true},
      {nested(JSON_NESTING_LIMIT + 1), false},
      {"{\"a\":" + nested(JSON_NESTING_LIMIT) + "}", false},
      {nested(100'000), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json(c.text).ok(), c.ok) << c.text.substr(0, 40);
}

TEST(Json, FloatsAsShortestText) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.35f, "0.35"},
      {1.0f, "1.0"},
      {-0.0f, "-0.0"},
      {0.1f + 0.2f, "0.3"},
      {1.0f / 3.0f, "0.33333334"},
      {0.0001f, "0.0001"},
      {1e-5f, "1e-5"},
      {1.8e-5f, "1.8e-5"},
      {-1e-7f, "-1e-7"},
      {1e-7f, "1e-7"},
      {1e-40f, "1e-40"},  // subnormal
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    const std::string text = to_compact_json(float_json(c.value));
    EXPECT_EQ(text, c.text);
    // NaN and the infinities are written as null, which strtof cannot turn back; finite values
    // must return to the same float.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << text;
    }
  }
  // Text that only looks like a number is left as it is.
  EXPECT_EQ(to_compact_json(Json{{"1e-05", "2e+05 \"3e-05"}, {"v", float_json(2e-5f)}}),
            R"({"1e-05":"2e+05 \"3e-05","v":2e-5})");
}

}  // namespace
}  // namespace trovix
