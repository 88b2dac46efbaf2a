// One copy at a time on Linux: the first copy holds a lock (flock) on a file in a folder only
// this user may enter and listens on a local socket beside it; a later start that finds the
// lock held says "show" on the socket and waits for the answer. The lock's descriptor is closed
// on exec, so a restart that executes the program anew finds it free.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/owned_thread.h"
#include "platform/folders.h"

namespace trovix {
namespace {

constexpr char SHOW[] = "show\n";
constexpr char SHOWN[] = "ok\n";
constexpr char NO_WINDOW[] = "no\n";
constexpr std::size_t ANSWER_SIZE = sizeof SHOWN - 1;
static_assert(sizeof NO_WINDOW == sizeof SHOWN);

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The answer's bound; how long a later start keeps asking a first copy without a window (one
// starting, or one ending that lets go soon after), and how often.
constexpr int ANSWER_MS = 5000;
constexpr auto REACH_FOR = std::chrono::seconds(15);
constexpr auto RETRY_EVERY = std::chrono::milliseconds(100);

Error system_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return make_error("the socket path " + text + " is too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Reads until `size` bytes came, the peer closed, or `timeout_ms` passed.
std::string read_some(int fd, std::size_t size, int timeout_ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - text.size()));
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

class LinuxClaim final : public InstanceClaim {
 public:
  LinuxClaim(Descriptor lock, Descriptor listener, std::filesystem::path socket)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_(std::move(socket)) {}

  ~LinuxClaim() override {
    thread_ = OwnedThread();  // stopped and joined before the descriptors close
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
  }

  Status start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return system_error("cannot make a pipe");
    wake_read_.reset(ends[0]);
    wake_write_.reset(ends[1]);
    auto thread = OwnedThread::start([this](std::stop_token stop) { serve(stop); },
                                     [fd = wake_write_.get()] { [[maybe_unused]] auto n = ::write(fd, "x", 1); });
    if (!thread) return make_error(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  void on_show_request(std::function<bool()> show) override {
    std::lock_guard lock(mutex_);
    show_ = std::move(show);
  }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents) return;
      if (!(waits[0].revents & POLLIN)) continue;
      Descriptor peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      if (read_some(peer.get(), sizeof SHOW - 1, ANSWER_MS) != SHOW) continue;
      bool shown = false;
      {
        std::lock_guard lock(mutex_);
        shown = show_ && show_();
      }
      [[maybe_unused]] auto n = ::send(peer.get(), shown ? SHOWN : NO_WINDOW, ANSWER_SIZE, MSG_NOSIGNAL);
    }
  }

  Descriptor lock_;
  Descriptor listener_;
  std::filesystem::path socket_;
  Descriptor wake_read_, wake_write_;
  std::mutex mutex_;
  std::function<bool()> show_;
  OwnedThread thread_;
};

// Asks the copy listening at `address` to show its window; true once it said it did.
bool ask_to_show(const sockaddr_un& address) {
  Descriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!peer || ::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  if (::send(peer.get(), SHOW, sizeof SHOW - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof SHOW - 1)) return false;
  return read_some(peer.get(), ANSWER_SIZE, ANSWER_MS) == SHOWN;
}

}  // namespace

Result<std::unique_ptr<InstanceClaim>> claim_single_instance(const std::filesystem::path& config_folder) {
  auto folder = private_temp_folder("trovix");
  if (!folder) return make_error(folder.error());
  const std::string key = instance_key(config_folder);
  const auto lock_path = *folder / ("instance-" + key + ".lock");
  const auto socket_path = *folder / ("instance-" + key + ".socket");
  auto address = socket_address(socket_path);
  if (!address) return make_error(address.error());

  Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return system_error("cannot open " + lock_path.string());
  const auto deadline = std::chrono::steady_clock::now() + REACH_FOR;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return system_error("cannot lock " + lock_path.string());
    if (ask_to_show(*address)) return std::unique_ptr<InstanceClaim>();
    // The first copy has no window to show: it is starting, or ending and about to let go.
    if (std::chrono::steady_clock::now() > deadline) return std::unique_ptr<InstanceClaim>();
    std::this_thread::sleep_for(RETRY_EVERY);
  }

  Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return system_error("cannot make a socket");
  ::unlink(socket_path.c_str());  // a socket left by a copy that crashed: the lock says it is gone
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 8) != 0)
    return system_error("cannot listen on " + socket_path.string());
  auto claim = std::make_unique<LinuxClaim>(std::move(lock), std::move(listener), socket_path);
  if (auto started = claim->start(); !started) return make_error(started.error());
  return std::unique_ptr<InstanceClaim>(std::move(claim));
}

}  // namespace trovix
