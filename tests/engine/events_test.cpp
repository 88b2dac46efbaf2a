/*
 * Pins down the exact JSON text of the engine's events. The first test builds payloads and
 * compares their compact form with literal strings, so key order and number formatting both count.
 * The second runs a separate writer that fills a caller's buffer and holds it to the text of the
 * matching payload, so both paths must keep the same format.
 */
#include "engine/events.h"

#include <gtest/gtest.h>

#include <limits>

namespace trovix {
namespace {

TEST(EngineEvents, PayloadsAreCompactInFieldOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    Json payload;
    const char* text;
  };
  // Numbers print at float precision: 0.1f + 0.2f comes out as 0.3 with no trailing digits, 1.0f
  // keeps its ".0", and NaN, which JSON can't express, becomes null.
  const Row rows[] = {
      {pad_input_payload("gyro_x", 0.35f, true), R"({"control":"gyro_x","value":0.35,"pressed":true})"},
      {pad_input_payload("cross", 1.0f, false), R"({"control":"cross","value":1.0,"pressed":false})"},
      {pad_input_payload("l2_axis", 0.1f + 0.2f, true), R"({"control":"l2_axis","value":0.3,"pressed":true})"},
      {pad_input_payload("left_stick_x", -1.0f, false), R"({"control":"left_stick_x","value":-1.0,"pressed":false})"},
      {pad_input_payload("gyro_z", nan, false), R"({"control":"gyro_z","value":null,"pressed":false})"},
      {pad_input_payload("gyro_z", 1e-7f, false), R"({"control":"gyro_z","value":1e-7,"pressed":false})"},
      {pad_raw_payload({"b0", "A", 1.0f, true}), R"({"code":"b0","label":"A","value":1.0,"pressed":true})"},
      {toggle_state_payload("cross", "layer_l1", false), R"({"control":"cross","layer":"layer_l1","on":false})"},
      {active_layer_payload("base"), R"({"layer":"base"})"},
      {pad_status_payload({}), R"({"connected":false,"name":"","profile":"","device_key":""})"},
      {pad_status_payload({true, "Pad", "xbox", "045e:028e:Pad"}),
       R"({"connected":true,"name":"Pad","profile":"xbox","device_key":"045e:028e:Pad"})"},
  };
  for (const auto& row : rows) EXPECT_EQ(to_compact_json(row.payload), row.text);
}

TEST(EngineEvents, PadInputTextIsTheValuePayloadByteForByte) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string_view control;
    float value;
    bool pressed;
  } rows[] = {
      {"cross", 1.0f, true},          {"cross", 0.0f, false},          {"left_stick_x", -0.98f, true},
      {"left_stick_up", 0.5f, true},  {"gyro_z", 1e-7f, false},        {"l2_axis", 0.1f + 0.2f, false},
      {"touchpad2_touch", -0.0f, true}, {"gyro_x", std::numeric_limits<float>::quiet_NaN(), true},
      {"gyro_y", inf, false},         {"accel_z", -inf, true},         {"accel_x", 3e38f, false},
      {"", 0.25f, true},              {"say \"hi\"\n", 0.5f, true},  {"bad \xFF", 1.0f, false},
  };
  std::string out = std::string(300, '#');  // a reused buffer keeps nothing of what it held
  for (const auto& row : rows) {
    write_pad_input(out, row.control, row.value, row.pressed);
    // The expected text comes from the payload path, so the quotes, the invalid byte, -0.0 and the
    // infinities need no literal here: the two paths have to agree.
    EXPECT_EQ(out, to_compact_json(pad_input_payload(row.control, row.value, row.pressed))) << row.control;
  }
}

}  // namespace
}  // namespace trovix
