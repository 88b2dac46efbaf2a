/*
 * Runs a virtual gamepad that a test drives through a local socket. start_scripted_pad_if_asked
 * opens the socket and hands it to a SocketPad, whose thread takes one client at a time, splits
 * its bytes into lines and passes each to answer. Buttons, axes and touches go to the pad at once,
 * while sensor samples wait until before_poll hands over one per controller pass. One mutex guards
 * the pad and the waiting samples between the two threads, and a pipe wakes the socket thread when
 * the object goes.
 */
#include "automation/scripted_pad.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "automation/virtual_pad.h"
#include "core/result.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// Sole owner of a file descriptor, -1 meaning none. Moving leaves -1 behind, so each descriptor is
// closed once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A listening socket at `path`, whose folder only this user may enter; an existing file there
// is never replaced.
Result<Fd> listen_at(const fs::path& path) {
  struct stat folder {};
  if (::stat(path.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    return make_error("no folder for " + path.string());
  // Mode 0700 passes; 0750 fails because 0750 & 077 leaves 050.
  if (folder.st_uid != ::geteuid() || (folder.st_mode & 077) != 0)
    return make_error(path.parent_path().string() + " must belong to this user alone");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // An equal size fails too, because the terminating zero needs a byte: a 108-byte sun_path takes
  // 107 characters.
  if (text.size() >= sizeof address.sun_path) return make_error("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return make_error(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return make_error("cannot bind " + text + ": " + std::strerror(errno));
  if (::listen(fd.get(), 1) != 0) return make_error(std::string("listen: ") + std::strerror(errno));
  return Result<Fd>(std::move(fd));
}

// The face buttons by their place, then SDL's own names.
SDL_GamepadButton button_named(const std::string& name) {
  static constexpr std::pair<std::string_view, SDL_GamepadButton> FACES[] = {
      {"south", SDL_GAMEPAD_BUTTON_SOUTH},
      {"east", SDL_GAMEPAD_BUTTON_EAST},
      {"west", SDL_GAMEPAD_BUTTON_WEST},
      {"north", SDL_GAMEPAD_BUTTON_NORTH}};
  for (const auto& [face, button] : FACES)
    if (face == name) return button;
  return SDL_GetGamepadButtonFromString(name.c_str());
}

class SocketPad final : public ScriptedPad {
 public:
  SocketPad(Fd listener, fs::path path)
      : log_([] { return std::chrono::steady_clock::now(); }), listener_(std::move(listener)), path_(std::move(path)) {
    pad_.emplace(VirtualPad::PS5, &log_);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      stop_read_ = Fd(ends[0]);
      stop_write_ = Fd(ends[1]);
    }
    // Started last because serve uses the listener and the stop pipe at once.
    thread_ = std::thread([this] { serve(); });
  }

  // The byte in the pipe ends serve, even with a client connected. Only after the join may the
  // listener be closed, its file removed and the pad unplugged without the mutex, since serve no
  // longer uses them.
  ~SocketPad() override {
    if (stop_write_.get() >= 0) (void)!::write(stop_write_.get(), "x", 1);
    thread_.join();
    listener_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
    if (pad_) pad_->unplug();
  }

  void before_poll() override {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() || !pad_) return;
    // One sample per pass: with gyro and accel both waiting, the older goes now and the other at
    // the next pass.
    const Sample& sample = waiting_.front();
    pad_->motion(sample.sensor, sample.x, sample.y, sample.z);
    waiting_.erase(waiting_.begin());
  }

  std::string answer(std::string_view command) override {
    std::istringstream in{std::string(command)};
    std::string verb, name;
    in >> verb;
    std::lock_guard lock(mutex_);
    // Answered before the pad check, because the log outlives the pad: the last colour can still
    // be read after unplug.
    if (verb == "led" || verb == "rumble") return last_call(verb);
    if (verb == "plug") {
      if (pad_) return "error: the pad is plugged in";
      pad_.emplace(VirtualPad::PS5, &log_);
      if (!pad_->attached()) {
        pad_.reset();
        return std::string("error: no pad: ") + SDL_GetError();
      }
      return "ok";
    }
    if (!pad_) return "error: the pad is unplugged";
    if (verb == "unplug") {
      pad_->unplug();
      pad_.reset();
      // Samples meant for this pad must not reach the one a later plug brings.
      waiting_.clear();
    } else if (verb == "button") {
      int down = 0;
      if (!(in >> name >> down)) return "error: button <name> 0|1";
      const SDL_GamepadButton button = button_named(name);
      if (button == SDL_GAMEPAD_BUTTON_INVALID) return "error: no button " + name;
      pad_->press(button, down != 0);
    } else if (verb == "axis") {
      int value = 0;
      if (!(in >> name >> value)) return "error: axis <name> <value>";
      const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(name.c_str());
      if (axis == SDL_GAMEPAD_AXIS_INVALID) return "error: no axis " + name;
      // Triggers run one way from 0, sticks both ways from the centre: -1 is refused for
      // lefttrigger and accepted for leftx. The range check also keeps the Sint16 cast below from
      // changing the value.
      const bool trigger = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
      if (trigger ? value < 0 || value > 32767 : value < -32768 || value > 32767)
        return "error: " + std::to_string(value) + " is out of range for " + name;
      if (trigger) {
        pad_->trigger(axis, value);
      } else {
        pad_->stick(axis, static_cast<Sint16>(value));
      }
    } else if (verb == "touch") {
      int finger = 0, down = 0;
      float x = 0, y = 0;
      if (!(in >> finger >> down >> x >> y) || finger < 0 || finger > 1) return "error: touch 0|1 0|1 <x> <y>";
      pad_->touch(finger, down != 0, x, y);
    } else if (verb == "sensor") {
      float x = 0, y = 0, z = 0;
      if (!(in >> name >> x >> y >> z) || (name != "gyro" && name != "accel"))
        return "error: sensor gyro|accel <x> <y> <z>";
      const Sample sample{name == "gyro" ? SDL_SENSOR_GYRO : SDL_SENSOR_ACCEL, x, y, z};
      // A newer sample takes the place of the waiting one of its sensor, so the list holds two at
      // most and keeps its order.
      auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Sample& s) { return s.sensor == sample.sensor; });
      if (same != waiting_.end()) {
        *same = sample;
      } else {
        waiting_.push_back(sample);
      }
    } else {
      return "error: unknown command " + verb;
    }
    return "ok";
  }

 private:
  // Until stopped: one client at a time, its lines answered in order.
  void serve() {
    for (;;) {
      if (!wait_readable(listener_.get())) return;
      Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) continue;
      std::string pending;
      char buffer[4096];
      for (;;) {
        // Return, not break: a stop must end the thread and not just this client.
        if (!wait_readable(client.get())) return;
        const ssize_t n = ::read(client.get(), buffer, sizeof buffer);
        // Zero means the client closed its end, negative a failed read; either way the next client
        // is awaited and an unfinished line is dropped.
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::string replies;
        // A read may end in mid-line: "led\nrum" answers led and keeps "rum" until the rest
        // arrives.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
          replies += answer(std::string_view(pending).substr(0, end)) + "\n";
          pending.erase(0, end + 1);
        }
        // MSG_NOSIGNAL turns a vanished client into an error return; without it SIGPIPE would by
        // default end the program.
        if (!replies.empty() && ::send(client.get(), replies.data(), replies.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
  }

  // "led <r> <g> <b>" or "rumble <low> <high>": what the pads received last.
  std::string last_call(const std::string& verb) {
    const PadCall::Kind kind = verb == "led" ? PadCall::Led : PadCall::Rumble;
    const auto calls = log_.calls();
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
      if (call->kind != kind) continue;
      std::string text = verb + " " + std::to_string(call->a) + " " + std::to_string(call->b);
      return kind == PadCall::Led ? text + " " + std::to_string(call->c) : text;
    }
    return verb + " none";
  }

  // False once stopped.
  bool wait_readable(int fd) const {
    // The stop byte is never read, so the pipe stays readable and later waits return false as
    // well. A hang-up also ends the wait and counts as readable, so that read can report it.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  struct Sample {
    SDL_SensorType sensor;
    float x, y, z;
  };

  // Declared before pad_, which is given its address, so it is destroyed after the pad.
  PadLog log_;
  std::mutex mutex_;  // the pad and its waiting samples: the socket's thread and the controller's
  std::optional<VirtualPad> pad_;  // none while unplugged
  std::vector<Sample> waiting_;    // at most one per sensor, oldest first
  Fd listener_;
  fs::path path_;
  Fd stop_read_, stop_write_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ScriptedPad> start_scripted_pad_if_asked() {
  const char* wanted = std::getenv(SCRIPTED_PAD_VARIABLE);
  if (!wanted || !*wanted) return nullptr;
  auto listener = listen_at(wanted);
  if (!listener) {
    std::fprintf(stderr, "scripted pad: %s\n", listener.error().c_str());
    return nullptr;
  }
  ::chmod(wanted, 0600);
  return std::make_unique<SocketPad>(std::move(*listener), wanted);
}

}  // namespace trovix
