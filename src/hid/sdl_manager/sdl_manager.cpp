#include "hid/sdl_manager/sdl_manager.h"

#include <SDL3/SDL.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hid/sdl_manager/pad_identity.h"
#include "hid/sdl_manager/sdl_pad_reader.h"
#include "hid/sdl_manager/snapshot.h"
#ifdef TROVIX_AUTOMATION
#include "automation/scripted_pad.h"
#endif

namespace trovix {
namespace {

class SteadyPassClock final : public PassClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

std::optional<std::uint16_t> known_id(std::uint16_t id) {
  if (id == 0) return std::nullopt;
  return id;
}

// The attached gamepads in SDL's order, or none when the list cannot be read.
std::optional<std::vector<SDL_JoystickID>> attached_gamepads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (!ids) return std::nullopt;
  std::vector<SDL_JoystickID> list(ids, ids + count);
  SDL_free(ids);
  return list;
}

enum class PassEnd { Continue, EngineGone };

class ControllerLoop {
 public:
  ControllerLoop(ControllerHandles& handles, PassClock& clock) : handles_(handles), clock_(clock) {}
  ControllerLoop(const ControllerLoop&) = delete;
  ControllerLoop& operator=(const ControllerLoop&) = delete;
  ~ControllerLoop() { close_pad(); }

  // One pass; an error when the opened pad's instance id cannot be read.
  Result<PassEnd> pass() {
    SDL_PumpEvents();
    // Pad state is read directly; the queued events would only pile up to SDL's cap.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    if (!open_) {
      if (auto opened = open_first_pad(); !opened) return make_error(opened.error());
    }
    if (open_ && !open_pad_present()) {
      forget_pad();
    } else if (open_ && !report_changes()) {
      return PassEnd::EngineGone;
    }
    // One instant for both steps, so a rumble never gets its refresh in the pass that took it.
    const PassClock::Instant now = clock_.now();
    carry_out_commands(now);
    refresh_light_bar(now);
    return PassEnd::Continue;
  }

  void close_pad() {
    if (!open_) return;
    SDL_CloseGamepad(open_->pad);
    open_.reset();
  }

 private:
  struct OpenPad {
    SDL_Gamepad* pad;
    SDL_JoystickID id;
  };

  Status open_first_pad() {
    auto ids = attached_gamepads();
    if (!ids) return {};
    for (SDL_JoystickID id : *ids) {
      if (!SDL_IsGamepad(id)) continue;
      if (SDL_Gamepad* pad = SDL_OpenGamepad(id)) return take_pad(pad);
    }
    return {};
  }

  Status take_pad(SDL_Gamepad* pad) {
    const char* sdl_name = SDL_GetGamepadName(pad);
    const std::string name = sdl_name ? sdl_name : std::string(default_pad_name());
    const auto vendor = known_id(SDL_GetGamepadVendor(pad));
    const auto product = known_id(SDL_GetGamepadProduct(pad));
    const ControllerProfile profile = classify_controller(vendor, name);
    std::string key = profile == ControllerProfile::Sony ? std::string() : make_device_key(vendor, product, name);

    ButtonOverrides overrides = overrides_for_device(handles_.mapping_path, key);
    if (auto record = handles_.overrides->lock()) **record = ActiveOverrides{key, std::move(overrides)};

    (void)SDL_SetGamepadSensorEnabled(pad, SDL_SENSOR_GYRO, true);
    (void)SDL_SetGamepadSensorEnabled(pad, SDL_SENSOR_ACCEL, true);

    const SDL_JoystickID id = SDL_GetGamepadID(pad);
    if (id == 0) {
      Error error = make_error(SDL_GetError());
      SDL_CloseGamepad(pad);
      return error;
    }
    (void)handles_.engine.send(engine_message::Connected{profile, SDL_SOURCE, name, std::move(key)});
    open_ = OpenPad{pad, id};
    changes_.forget();
    raw_states_.fill(false);
    return {};
  }

  bool open_pad_present() const {
    auto ids = attached_gamepads();
    if (!ids) return false;
    for (SDL_JoystickID id : *ids)
      if (id == open_->id) return true;
    return false;
  }

  void forget_pad() {
    close_pad();
    changes_.forget();
    (void)handles_.engine.send(engine_message::Disconnected{SDL_SOURCE});
    refresh_at_.reset();
  }

  // False when the engine is gone.
  bool report_changes() {
    SdlPadReader reader(open_->pad, open_->id);
    read_snapshot(reader, *handles_.overrides, snapshot_);
    for (ControlDelta& delta : changes_.diff_snapshot(snapshot_, CHANGE_THRESHOLD)) {
      if (!handles_.engine.send(engine_message::Input{SDL_SOURCE, std::move(delta.control), delta.value, delta.pressed}))
        return false;
    }
    if (handles_.debug && handles_.debug->load(std::memory_order_relaxed)) report_raw_buttons(reader);
    return true;
  }

  // The SDL buttons themselves, before overrides: what the user needs to pick a remap.
  void report_raw_buttons(PadReader& reader) {
    for (std::size_t i = 0; i < RAW_BUTTONS.size(); ++i) {
      const RawButton& row = RAW_BUTTONS[i];
      const bool pressed = reader.button(row.button);
      if (pressed == raw_states_[i]) continue;
      raw_states_[i] = pressed;
      (void)handles_.engine.send(engine_message::Raw{std::string(row.code), std::string(row.label),
                                                     pressed ? 1.0f : 0.0f, pressed});
    }
  }

  void carry_out_commands(PassClock::Instant now) {
    for (;;) {
      auto received = handles_.pad_commands.try_recv();
      if (received.status != PadReceiver::Status::Value) return;
      if (!open_) continue;  // commands are not kept for a later pad
      if (const auto* led = std::get_if<PadLed>(&*received.value)) {
        (void)SDL_SetGamepadLED(open_->pad, led->r, led->g, led->b);
        last_light_bar_ = *led;
      } else if (const auto* rumble = std::get_if<PadRumble>(&*received.value)) {
        const auto strength = static_cast<Uint16>(rumble->strength * 257u);
        (void)SDL_RumbleGamepad(open_->pad, strength, strength, RUMBLE_DURATION_MS);
        refresh_at_ = now + LIGHT_BAR_REFRESH_MS;
      }
    }
  }

  // Some pads drop their light bar when they rumble. SDL skips a colour equal to the last one
  // it sent, so a neighbouring colour goes first.
  void refresh_light_bar(PassClock::Instant now) {
    if (!refresh_at_ || now < *refresh_at_) return;
    if (open_) {
      const PadLed c = last_light_bar_;
      (void)SDL_SetGamepadLED(open_->pad, static_cast<Uint8>(c.r ^ 1u), c.g, c.b);
      (void)SDL_SetGamepadLED(open_->pad, c.r, c.g, c.b);
    }
    refresh_at_.reset();
  }

  ControllerHandles& handles_;
  PassClock& clock_;
  std::optional<OpenPad> open_;
  Snapshot snapshot_;  // reused: a pass at rest allocates nothing
  ChangeDetector changes_;
  std::array<bool, RAW_BUTTONS.size()> raw_states_{};
  PadLed last_light_bar_{};  // survives a pad's departure and lights the next pad's refresh
  std::optional<PassClock::Instant> refresh_at_;
};

void quit_sdl() {
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  SDL_Quit();
}

}  // namespace

PassClock& steady_pass_clock() {
  static SteadyPassClock clock;
  return clock;
}

Status run_sdl_manager(ControllerHandles& handles, PassClock& clock, std::stop_token stop) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1");
  // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads: the process could not be stopped.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!SDL_Init(0)) return make_error(SDL_GetError());
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
    Error error = make_error(SDL_GetError());
    SDL_Quit();
    return error;
  }
  if (!SDL_InitSubSystem(SDL_INIT_EVENTS)) {
    Error error = make_error(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    SDL_Quit();
    return error;
  }

  Status outcome;
  {
#ifdef TROVIX_AUTOMATION
    // Test builds: the pad a test scripts, when the environment asks for one.
    const auto scripted = start_scripted_pad_if_asked();
#endif
    ControllerLoop loop(handles, clock);
    while (!stop.stop_requested()) {
#ifdef TROVIX_AUTOMATION
      if (scripted) scripted->before_poll();
#endif
      auto passed = loop.pass();
      if (!passed) {
        outcome = make_error(passed.error());
        break;
      }
      if (*passed == PassEnd::EngineGone) break;
      clock.sleep_for(POLL_INTERVAL_MS);
    }
  }  // the pad closes before SDL goes
  quit_sdl();
  return outcome;
}

void sdl_thread_main(ControllerHandles handles, PassClock& clock, std::stop_token stop) {
  if (Status ran = run_sdl_manager(handles, clock, std::move(stop)); !ran)
    (void)handles.engine.send(engine_message::Notice{"SDL unavailable: " + ran.error()});
}

}  // namespace trovix
