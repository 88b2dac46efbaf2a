#pragma once
// A private user-space JACK server (dummy driver) for one test process, and a JACK MIDI reader
// with a virtual input port that records what arrives.

#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <stdlib.h>
#include <unistd.h>

#include <RtMidi.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "midi/jack_client.h"
#include "support/child_process.h"

namespace trovix {

// Makes this process use a server name nobody else uses.
inline std::string use_private_jack_server_name(const std::string& tag) {
  std::string name = "trovix-" + tag + "-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  return name;
}

// JACK 2 keeps its server registry (eight slots, freed only by a server of the same name),
// its sockets, semaphores and metadata in /dev/shm. A killed server's slot stays taken, so after
// enough of them, or with parallel runs, no server starts ("Too many servers already active").
// This process and what it starts from this thread on get a /dev/shm of their own instead: a
// fresh tmpfs in a mount namespace (as root), or in a user namespace too (otherwise; that needs a
// single-threaded process). Empty on success, else why not.
inline const std::string& use_private_shm() {
  static const std::string outcome = []() -> std::string {
    const bool root = ::geteuid() == 0;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    if (!root) {
      // The same user inside as outside; the namespace only lends the right to mount.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    // Mounts made here must not reach the machine: receive, never send. In a chroot "/" may be
    // no mount point, then /dev/shm's own mount is enough.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 &&
        ::mount(nullptr, "/dev/shm", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
      return std::string("making mounts private: ") + std::strerror(errno);
    if (::mount("trovix-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      return std::string("mounting /dev/shm: ") + std::strerror(errno);
    return {};
  }();
  return outcome;
}

// A server that is still starting fails the probe.
inline bool jack_server_answers() {
  jack_client_t* client = open_running_jack_client("trovix-probe");
  if (!client) return false;
  jack_client_close(client);
  return true;
}

class JackServer {
 public:
  JackServer() {
    if (const std::string& why = use_private_shm(); !why.empty())
      std::cerr << "JackServer: no private /dev/shm (" << why << "); sharing JACK's registry with other runs\n";
    name_ = use_private_jack_server_name("jack");
    // Synchronous mode: without it a client that is late for a cycle loses its MIDI events
    // (seen here as one message in a few hundred). A long client time-out for busy machines.
    // The server ends with the test process, even when a time-out kills that.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"jackd", "-S", "-t", "5000", "--no-realtime", "-d", "dummy", "-r", "48000", "-p",
                                 "64"},
        ChildOptions().out(Redirect::to_file(log_)).err(Redirect::to_stdout()).parent_death_signal(SIGTERM));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_->started() && !ready_ && std::chrono::steady_clock::now() < deadline) {
      ready_ = jack_server_answers();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~JackServer() {
    stop();
    std::error_code ec;
    std::filesystem::remove(log_, ec);
    // JACK's per-user registry (eight servers in all) frees a killed server's slot only when a
    // server of the same name starts: one starts and ends cleanly.
    if (crashed_) JackServer().stop();
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool ready() const { return ready_; }
  // What the server printed so far, for a test that failed.
  std::string said() const {
    std::ifstream log(log_);
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  }

  // Ends the server at once, as a crash would, and cleans up after it.
  void crash() {
    if (!server_) return;
    server_->kill();
    crashed_ = true;
    stop();
  }
  // The server stops answering without going away, until resume().
  void pause() {
    if (server_) server_->signal(SIGSTOP);
  }
  void resume() {
    if (server_) server_->signal(SIGCONT);
  }

  // Ends the server and waits for it.
  void stop() {
    if (!server_) return;
    server_.reset();
    // Clients that ended with the server leave their semaphores behind.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos) {
        std::filesystem::remove(entry.path(), ec);
      }
    }
  }

 private:
  static int& next_log() {
    static int count = 0;
    return count;
  }

  std::string name_;
  std::filesystem::path log_ = std::filesystem::temp_directory_path() /
                               ("trovix-jackd-" + std::to_string(::getpid()) + "-" + std::to_string(next_log()++) + ".log");
  std::unique_ptr<ChildProcess> server_;
  bool ready_ = false;
  bool crashed_ = false;
};

// A JACK client with one virtual MIDI input port; every message that arrives goes to a channel
// with the time it arrived.
class JackMidiReader {
 public:
  struct Arrival {
    std::vector<unsigned char> bytes;
    std::chrono::steady_clock::time_point at;
  };

  JackMidiReader(const std::string& client, const std::string& port) {
    auto [tx, rx] = make_channel<Arrival>();
    tx_ = std::make_unique<Sender<Arrival>>(std::move(tx));
    rx_ = std::move(rx);
    in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client);
    in_->setCallback(&JackMidiReader::arrived, tx_.get());
    in_->openVirtualPort(port);
  }

  // For a reader whose server was killed: libjack frees such a server's clients at the next
  // client the process opens, so this one is kept open instead of closed.
  void abandon() {
    static auto& kept = *new std::vector<std::pair<std::unique_ptr<RtMidiIn>, std::unique_ptr<Sender<Arrival>>>>();
    kept.emplace_back(std::move(in_), std::move(tx_));
  }

  // The next message, or none after `timeout`.
  std::optional<Arrival> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return rx_.recv_until(std::chrono::steady_clock::now() + timeout).value;
  }

 private:
  static void arrived(double, std::vector<unsigned char>* bytes, void* tx) {
    static_cast<Sender<Arrival>*>(tx)->send({*bytes, std::chrono::steady_clock::now()});
  }

  std::unique_ptr<Sender<Arrival>> tx_;
  Receiver<Arrival> rx_;
  std::unique_ptr<RtMidiIn> in_;
};

}  // namespace trovix
