#pragma once
// A small W3C WebDriver client over plain HTTP (libcurl) for WebKitWebDriver, which drives the
// program's own window. Every failure throws, with the driver's own error text.

#include <curl/curl.h>
#include <glib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/json.h"

namespace trovix {

struct WebDriverError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The last steps of this process's driver and waits, oldest first: a failing test names the
// step it was on. What a wait does while it polls is part of the wait's step.
struct DriverSteps {
  std::deque<std::string> done;
  int waiting = 0;  // waits in progress
};
inline DriverSteps& driver_steps() {
  static DriverSteps steps;
  return steps;
}
inline void note_step(std::string step, bool wait = false) {
  auto& steps = driver_steps();
  if ((steps.waiting > 0 && !wait) || (!steps.done.empty() && steps.done.back() == step)) return;
  steps.done.push_back(std::move(step));
  if (steps.done.size() > 10) steps.done.pop_front();
}

// Polls `done` until it holds; throws naming `what` after `timeout`, or when `done` throws.
inline void wait_until(const std::function<bool()>& done, const std::string& what,
                       std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
  note_step("waiting for " + what, true);
  struct Depth {
    Depth() { ++driver_steps().waiting; }
    ~Depth() { --driver_steps().waiting; }
  } depth;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      if (done()) return;
    } catch (const std::exception& error) {
      throw WebDriverError("while waiting for " + what + ": " + error.what());
    }
    if (std::chrono::steady_clock::now() > deadline) throw WebDriverError("timed out waiting for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class WebDriver {
 public:
  static constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

  // The driver answers its status.
  bool ready() {
    try {
      return request("GET", "/status", nullptr, std::chrono::seconds(2)).contains("ready");
    } catch (const WebDriverError&) {
      return false;
    }
  }

  // A session on `program` started with `args`.
  void start_session(const std::string& program, const Json& args, std::chrono::seconds timeout) {
    note_step("starting the program under the driver");
    // Scripts get two minutes, not the default 30 s: a busy machine runs the page slowly.
    const Json body = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions", {{"binary", program}, {"args", args}}},
                           {"timeouts", {{"script", 120000}}}}}}}};
    session_ = request("POST", "/session", &body, timeout)["sessionId"].get<std::string>();
  }
  bool has_session() const { return !session_.empty(); }

  void end_session() {
    if (session_.empty()) return;
    note_step("ending the session");
    const std::string path = "/session/" + session_;
    session_.clear();
    request("DELETE", path, nullptr, std::chrono::seconds(30));
  }

  // Runs `script` (a function body) in the page with `args`; its return value.
  Json script(const std::string& body, const Json& args = Json::array()) {
    note_step("script: " + body.substr(0, 100));
    return session_call("POST", "/execute/sync", {{"script", body}, {"args", args}});
  }
  // The same, for a body that calls its last argument with the result.
  Json async_script(const std::string& body, const Json& args = Json::array()) {
    note_step("script: " + body.substr(0, 100));
    return session_call("POST", "/execute/async", {{"script", body}, {"args", args}});
  }

  // The first element matching the CSS selector (its reference), or throws.
  Json find(const std::string& css) {
    return session_call("POST", "/element", {{"using", "css selector"}, {"value", css}});
  }
  // Waits for an element matching `css` that is displayed, and returns it.
  Json wait_for(const std::string& css, std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    Json element;
    wait_until(
        [&] {
          const Json found = script(
              "const e = document.querySelector(arguments[0]);"
              "return e && e.getClientRects().length > 0 ? e : null;",
              Json::array({css}));
          if (found.is_null()) return false;
          element = found;
          return true;
        },
        "an element " + css, timeout);
    return element;
  }
  // A real pointer click at the element's centre, once it has stopped moving (transitions).
  // This driver's element commands misplace elements under the page's CSS zoom (they answer
  // "element not interactable"), so the centre is measured in the page, scaled by the root's
  // zoom, and clicked through pointer actions.
  void click(const Json& element) {
    Json at;
    wait_until(
        [&] {
          at = async_script(
              "const [element, done] = arguments;"
              "const z = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;"
              "const centre = () => {"
              "  const r = element.getBoundingClientRect();"
              "  return [Math.round((r.x + r.width / 2) * z), Math.round((r.y + r.height / 2) * z)];"
              "};"
              "const before = centre();"
              "requestAnimationFrame(() => requestAnimationFrame(() => {"
              "  const after = centre();"
              "  done(before[0] === after[0] && before[1] === after[1] ? after : null);"
              "}));",
              Json::array({element}));
          return !at.is_null();
        },
        "an element to stop moving");
    perform(Json::array({{{"type", "pointer"},
                          {"id", "mouse"},
                          {"parameters", {{"pointerType", "mouse"}}},
                          {"actions", Json::array({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", at[0]}, {"y", at[1]}},
                                                   {{"type", "pointerDown"}, {"button", 0}},
                                                   {{"type", "pointerUp"}, {"button", 0}}})}}}));
  }
  // Key presses into the focused element, one per character ("\uE007" is Enter, "\uE009" Control).
  void type(const std::string& text) {
    Json keys = Json::array();
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char lead = static_cast<unsigned char>(text[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string key = text.substr(i, length);
      keys.push_back({{"type", "keyDown"}, {"value", key}});
      keys.push_back({{"type", "keyUp"}, {"value", key}});
      i += length;
    }
    perform(Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}}));
  }
  // Selects all of the focused field (Control+A).
  void select_all() {
    perform(Json::array({{{"type", "key"},
                          {"id", "keyboard"},
                          {"actions", Json::array({{{"type", "keyDown"}, {"value", "\uE009"}},
                                                   {{"type", "keyDown"}, {"value", "a"}},
                                                   {{"type", "keyUp"}, {"value", "a"}},
                                                   {{"type", "keyUp"}, {"value", "\uE009"}}})}}}));
  }
  std::string text(const Json& element) {
    return script("return arguments[0].textContent", Json::array({element})).get<std::string>();
  }
  // W3C actions (pointer and key sources), then their release.
  void perform(const Json& actions) {
    note_step("input actions: " + actions.dump().substr(0, 100));
    session_call("POST", "/actions", {{"actions", actions}});
    session_call("DELETE", "/actions", nullptr);
  }

  // Resizes the window (its outer size; the program's window has no decorations under Xvfb).
  void set_window_size(int width, int height) {
    session_call("POST", "/window/rect", {{"width", width}, {"height", height}});
  }

  // The viewport as PNG bytes.
  std::string screenshot() {
    note_step("taking a screenshot");
    const std::string encoded = session_call("GET", "/screenshot", nullptr).get<std::string>();
    gsize length = 0;
    guchar* bytes = g_base64_decode(encoded.c_str(), &length);
    std::string png(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return png;
  }

 private:
  static std::string id(const Json& element) { return element.at(ELEMENT_KEY).get<std::string>(); }

  Json session_call(const char* method, const std::string& path, const Json& body) {
    if (session_.empty()) throw WebDriverError("no session");
    // Past the session's two minutes for a script, so that the driver, not this client, says
    // when a script ran too long.
    return request(method, "/session/" + session_ + path, body.is_null() ? nullptr : &body, std::chrono::seconds(150));
  }

  // The answer's "value"; throws on a transport failure or a WebDriver error.
  Json request(const char* method, const std::string& path, const Json* body, std::chrono::seconds timeout) {
    CURL* curl = curl_easy_init();
    if (!curl) throw WebDriverError("libcurl does not start");
    std::string response;
    const std::string url = base_ + path;
    const std::string payload = body ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    if (body) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
      static_cast<std::string*>(out)->append(data, size * count);
      return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) throw WebDriverError(std::string(method) + " " + path + ": " + curl_easy_strerror(code));
    auto parsed = parse_json(response);
    if (!parsed || !parsed->is_object() || !parsed->contains("value"))
      throw WebDriverError(std::string(method) + " " + path + ": " + response);
    const Json& value = (*parsed)["value"];
    if (status != 200)
      throw WebDriverError(std::string(method) + " " + path + ": " + value.value("error", std::string()) + ": " +
                           value.value("message", std::string()));
    return value;
  }

  std::string base_;
  std::string session_;
};

}  // namespace trovix
