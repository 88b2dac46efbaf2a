#pragma once
// A private user-space JACK server (dummy driver) for one test process, and a JACK MIDI reader
// with a virtual input port that records what arrives.

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <RtMidi.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"

namespace trovix {

// Makes this process use a server name nobody else uses.
inline std::string use_private_jack_server_name(const std::string& tag) {
  std::string name = "trovix-" + tag + "-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  return name;
}

inline bool jack_server_answers() {
  // A server that is still starting fails the probe; the client library would print each failure.
  static const bool quiet = [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    return true;
  }();
  (void)quiet;
  jack_status_t status{};
  jack_client_t* client = jack_client_open("trovix-probe", JackNoStartServer, &status);
  if (!client) return false;
  jack_client_close(client);
  return true;
}

class JackServer {
 public:
  JackServer() {
    name_ = use_private_jack_server_name("jack");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test process, even when a time-out kills that.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Synchronous mode: without it a client that is late for a cycle loses its MIDI events
      // (seen here as one message in a few hundred). A long client time-out for busy machines.
      ::execlp("jackd", "jackd", "-S", "-t", "5000", "--no-realtime", "-d", "dummy", "-r", "48000",
               "-p", "64", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) pid_ = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ != 0 && !ready_ && std::chrono::steady_clock::now() < deadline) {
      ready_ = jack_server_answers();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~JackServer() {
    stop();
    // JACK's per-user registry (eight servers in all) frees a killed server's slot only when a
    // server of the same name starts: one starts and ends cleanly.
    if (crashed_) JackServer().stop();
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool ready() const { return ready_; }

  // Ends the server at once, as a crash would, and cleans up after it.
  void crash() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    crashed_ = true;
    stop();
  }
  // The server stops answering without going away, until resume().
  void pause() {
    if (pid_ != 0) ::kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ != 0) ::kill(pid_, SIGCONT);
  }

  // Ends the server by its process id and waits for it.
  void stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
    // Clients that ended with the server leave their semaphores behind.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos) {
        std::filesystem::remove(entry.path(), ec);
      }
    }
  }

 private:
  std::string name_;
  pid_t pid_ = 0;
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
