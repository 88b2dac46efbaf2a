// One copy at a time on Windows, with named objects of the user's session ("Local\"): the first
// copy owns a mutex and waits on a "show" event; a later start finds the mutex taken, lets the
// first copy take the foreground, sets "show" and waits for "shown". A copy without a window
// (starting, or ending) does not answer: the later start asks again and takes the mutex once
// it is let go (or abandoned by a copy that ended).
#include "platform/single_instance.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

constexpr auto REACH_FOR = std::chrono::seconds(15);
constexpr DWORD ANSWER_MS = 250;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

Error system_error(const std::string& what) { return make_error(what + ": " + windows_error_text(GetLastError())); }

class WindowsClaim final : public InstanceClaim {
 public:
  WindowsClaim(HANDLE mutex, HANDLE show, HANDLE shown) : mutex_(mutex), show_event_(show), shown_event_(shown) {}

  ~WindowsClaim() override {
    // Waits for a callback that runs; none starts after.
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    ReleaseMutex(mutex_.get());  // from another thread it fails: closing it abandons it, which frees it too
  }

  Status start() {
    if (!RegisterWaitForSingleObject(&wait_, show_event_.get(), &WindowsClaim::asked, this, INFINITE,
                                     WT_EXECUTEDEFAULT))
      return system_error("cannot wait for a later start");
    return {};
  }

  void on_show_request(std::function<bool()> show) override {
    std::lock_guard lock(mutex_of_show_);
    show_ = std::move(show);
  }

 private:
  static void CALLBACK asked(void* self_pointer, BOOLEAN) {
    auto* self = static_cast<WindowsClaim*>(self_pointer);
    std::lock_guard lock(self->mutex_of_show_);
    if (self->show_ && self->show_()) SetEvent(self->shown_event_.get());
  }

  Handle mutex_, show_event_, shown_event_;
  HANDLE wait_ = nullptr;
  std::mutex mutex_of_show_;
  std::function<bool()> show_;
};

}  // namespace

Result<std::unique_ptr<InstanceClaim>> claim_single_instance(const std::filesystem::path& config_folder) {
  const std::wstring name = L"Local\\trovix-" + to_wide(instance_key(config_folder));
  Handle show(CreateEventW(nullptr, FALSE, FALSE, (name + L"-show").c_str()));
  Handle shown(CreateEventW(nullptr, FALSE, FALSE, (name + L"-shown").c_str()));
  if (!show || !shown) return system_error("cannot make the events of one copy at a time");
  Handle held(CreateMutexW(nullptr, TRUE, (name + L"-instance").c_str()));
  if (!held) return system_error("cannot make the mutex of one copy at a time");
  const HANDLE mutex = held.get();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another copy holds it (or held it and is ending): ask it, and take over once it is gone.
    const auto deadline = std::chrono::steady_clock::now() + REACH_FOR;
    for (;;) {
      AllowSetForegroundWindow(ASFW_ANY);  // the window comes to the front from the other process
      SetEvent(show.get());
      if (WaitForSingleObject(shown.get(), ANSWER_MS) == WAIT_OBJECT_0) return std::unique_ptr<InstanceClaim>();
      const DWORD taken = WaitForSingleObject(mutex, 0);
      if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) break;
      if (std::chrono::steady_clock::now() > deadline) return std::unique_ptr<InstanceClaim>();
    }
    ResetEvent(show.get());  // an ask of ours nobody took must not reach ourselves
  }
  auto claim = std::make_unique<WindowsClaim>(held.release(), show.release(), shown.release());
  if (auto started = claim->start(); !started) return make_error(started.error());
  return std::unique_ptr<InstanceClaim>(std::move(claim));
}

}  // namespace trovix
