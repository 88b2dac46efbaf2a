/*
 * Turns engine state and control values into the JSON the page receives. Most functions build an
 * object field by field and leave sending to their caller; emit_engine_notice also hands its
 * result to the sink. A pad input can be built as an object or written straight into a text
 * buffer, and both forms must keep the same keys in the same order.
 */
#include "engine/events.h"

#include "core/json_text.h"

namespace trovix {

Json pad_input_payload(std::string_view control, float value, bool pressed) {
  Json out = Json::object();
  out["control"] = control;
  out["value"] = float_json(value);
  out["pressed"] = pressed;
  return out;
}

void write_pad_input(std::string& out, std::string_view control, float value, bool pressed) {
  // This overwrites the buffer before the control id is read, so `control` must not point into
  // `out`. An id of a at 0.5, pressed, gives {"control":"a","value":0.5,"pressed":true}.
  out.assign(R"({"control":)");
  append_json_string(out, control);
  out += R"(,"value":)";
  append_json_float(out, value);
  out += R"(,"pressed":)";
  append_json_bool(out, pressed);
  out += '}';
}

Json pad_raw_payload(const engine_message::Raw& raw) {
  Json out = Json::object();
  out["code"] = raw.code;
  out["label"] = raw.label;
  out["value"] = float_json(raw.value);
  out["pressed"] = raw.pressed;
  return out;
}

Json toggle_state_payload(std::string_view control, std::string_view layer, bool on) {
  Json out = Json::object();
  out["control"] = control;
  out["layer"] = layer;
  out["on"] = on;
  return out;
}

Json active_layer_payload(std::string_view layer) {
  Json out = Json::object();
  out["layer"] = layer;
  return out;
}

Json pad_status_payload(const PadStatus& status) {
  Json out = Json::object();
  out["connected"] = status.connected;
  out["name"] = status.name;
  out["profile"] = status.profile;
  out["device_key"] = status.device_key;
  return out;
}

Json midi_status_json(const MidiStatus& status) {
  Json json = Json::object();
  json["connected"] = status.connected;
  // A missing port or error is written as null, so both keys are present in either case.
  json["port"] = status.port ? Json(*status.port) : Json(nullptr);
  json["error"] = status.error ? Json(*status.error) : Json(nullptr);
  return json;
}

Json engine_notice_json(std::string_view message) {
  Json json = Json::object();
  json["level"] = "warn";
  json["message"] = message;
  return json;
}

void emit_engine_notice(EventSink& events, std::string_view message) {
  events.emit(event_name::ENGINE_NOTICE, engine_notice_json(message));
}

}  // namespace trovix
