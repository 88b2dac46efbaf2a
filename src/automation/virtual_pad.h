#pragma once
// SDL virtual gamepads for tests, benchmarks and the scripted pad of test builds: a PS5-like pad with a two-finger touchpad,
// gyroscope and accelerometer, whose light-bar and rumble callbacks record what it receives.
// SDL's joystick subsystem must be running before a pad is made; SDL_Quit detaches them all.

#include <SDL3/SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace trovix {

struct PadCall {
  enum Kind { Led, Rumble } kind;
  int a, b, c;  // red, green, blue; or low, high, 0
  std::chrono::steady_clock::time_point at;
  bool operator==(const PadCall&) const = default;
};

// What the pads received, stamped with `now` (the loop's clock), in arrival order.
class PadLog {
 public:
  explicit PadLog(std::function<std::chrono::steady_clock::time_point()> now) : now_(std::move(now)) {}

  void add(PadCall::Kind kind, int a, int b, int c) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({kind, a, b, c, now_()});
    }
    changed_.notify_all();
  }

  std::vector<PadCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Waits until `done` holds for the calls so far; false after the time-out.
  bool wait_until(const std::function<bool(const std::vector<PadCall>&)>& done,
                  std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(calls_); });
  }

 private:
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PadCall> calls_;
};

class VirtualPad {
 public:
  struct Model {
    std::uint16_t vendor;
    std::uint16_t product;
    const char* name;
  };
  static constexpr Model PS5{0x054C, 0x0CE6, "Wireless Controller"};
  static constexpr Model GENERIC{0x2DC8, 0x3106, "Wireless Controller"};

  explicit VirtualPad(Model model, PadLog* log = nullptr) : log_(log) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = model.vendor;
    desc.product_id = model.product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.ntouchpads = 1;
    desc.touchpads = &touchpad_;
    desc.nsensors = 2;
    desc.sensors = sensors_;
    desc.name = model.name;
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->record(PadCall::Rumble, low, high, 0);
      return true;
    };
    desc.SetLED = [](void* self, Uint8 r, Uint8 g, Uint8 b) {
      static_cast<VirtualPad*>(self)->record(PadCall::Led, r, g, b);
      return true;
    };
    id_ = SDL_AttachVirtualJoystick(&desc);
    joystick_ = SDL_OpenJoystick(id_);
    // A virtual trigger spans the whole joystick range: its rest is the lowest value.
    trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
    trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool attached() const { return joystick_ != nullptr; }
  SDL_JoystickID id() const { return id_; }

  void press(SDL_GamepadButton button, bool down) { SDL_SetJoystickVirtualButton(joystick_, button, down); }
  void stick(SDL_GamepadAxis axis, Sint16 value) { SDL_SetJoystickVirtualAxis(joystick_, axis, value); }
  // 0..32767 as the gamepad reports it.
  void trigger(SDL_GamepadAxis axis, int value) {
    SDL_SetJoystickVirtualAxis(joystick_, axis, static_cast<Sint16>(value * 2 - 32767));
  }
  void touch(int finger, bool down, float x, float y) {
    SDL_SetJoystickVirtualTouchpad(joystick_, 0, finger, down, x, y, down ? 1.0f : 0.0f);
  }
  void motion(SDL_SensorType sensor, float x, float y, float z) {
    const float values[3] = {x, y, z};
    SDL_SendJoystickVirtualSensorData(joystick_, sensor, SDL_GetTicksNS(), values, 3);
  }

  void unplug() {
    SDL_CloseJoystick(joystick_);
    SDL_DetachVirtualJoystick(id_);
    joystick_ = nullptr;
  }

 private:
  void record(PadCall::Kind kind, int a, int b, int c) {
    if (log_) log_->add(kind, a, b, c);
  }

  PadLog* log_;
  SDL_VirtualJoystickTouchpadDesc touchpad_{2, {}};
  SDL_VirtualJoystickSensorDesc sensors_[2]{{SDL_SENSOR_GYRO, 0.0f}, {SDL_SENSOR_ACCEL, 0.0f}};
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace trovix
