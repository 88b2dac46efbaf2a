// The MIDI output service on Linux: RtMidi over JACK when a JACK server answers, else over
// ALSA. The API is always chosen explicitly: RtMidi's default constructor throws on a machine
// without ALSA devices. Every RtMidi call is guarded, and its errors come back through a
// callback instead of exceptions or the standard error stream.

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/log.h"
#include "midi/midi_output.h"

namespace trovix {
namespace {

constexpr std::uint8_t ALL_NOTES_OFF = 123;

// ALSA's library prints its own errors (a machine without a sequencer: "open /dev/snd/seq
// failed") straight to standard error, again at every port listing; they go to the log instead,
// each once.
void alsa_error_to_log(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string entry = "ALSA: ";
  entry.append(text);
  if (err != 0) entry.append(": ").append(snd_strerror(err));
  entry.append(" (").append(file ? file : "?").append(":").append(std::to_string(line));
  entry.append(function ? std::string(", ") + function : std::string()).append(")");
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.size() < 64 && logged.insert(entry).second) log_line(entry);
}

// A client of our own on the JACK server: answers whether a server is reachable, notices when
// it goes away (RtMidi's JACK send spins forever once the server is gone, so sends stop here
// first) and counts the server's cycles.
class JackWatch {
 public:
  static std::unique_ptr<JackWatch> open() {
    // Probing for a server that is not running is normal; the library would print each failure.
    static const bool quiet = [] {
      jack_set_error_function([](const char*) {});
      jack_set_info_function([](const char*) {});
      return true;
    }();
    (void)quiet;
    jack_status_t status{};
    jack_client_t* client = jack_client_open("trovix-watch", JackNoStartServer, &status);
    if (!client) return nullptr;
    std::unique_ptr<JackWatch> watch(new JackWatch(client));
    jack_on_shutdown(client, &JackWatch::on_shutdown, watch.get());
    if (jack_set_process_callback(client, &JackWatch::on_cycle, watch.get()) != 0 ||
        jack_activate(client) != 0) {
      return nullptr;
    }
    return watch;
  }
  ~JackWatch() {
    if (!gone_.load()) jack_client_close(client_);
  }
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  bool gone() const { return gone_.load(); }

  // Waits, boundedly, until the server has run `count` more cycles.
  void wait_cycles(unsigned count) const {
    const unsigned start = cycles_.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (!gone() && cycles_.load() - start < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  explicit JackWatch(jack_client_t* client) : client_(client) {}
  static void on_shutdown(void* self) { static_cast<JackWatch*>(self)->gone_.store(true); }
  static int on_cycle(jack_nframes_t, void* self) {
    static_cast<JackWatch*>(self)->cycles_.fetch_add(1);
    return 0;
  }

  jack_client_t* client_;
  std::atomic<bool> gone_{false};
  std::atomic<unsigned> cycles_{0};
};

// Collects what RtMidi reports through its error callback during one call.
struct ErrorLog {
  bool reported = false;
  std::string text;

  static void record(RtMidiError::Type, const std::string& text, void* self) {
    auto* log = static_cast<ErrorLog*>(self);
    log->reported = true;
    log->text = text;
  }
  void clear() {
    reported = false;
    text.clear();
  }
};

// Whether ALSA's sequencer opens. RtMidi would print its own complaint to standard error
// before it throws, with no callback in place yet to take it.
bool alsa_sequencer_opens() {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_close(seq);
  return true;
}

// An RtMidiOut on the chosen API with our error callback, or none when RtMidi refuses.
std::unique_ptr<RtMidiOut> make_out(RtMidi::Api api, std::string_view client, ErrorLog& log) {
  if (api == RtMidi::LINUX_ALSA && !alsa_sequencer_opens()) return nullptr;
  try {
    auto out = std::make_unique<RtMidiOut>(api, std::string(client));
    out->setErrorCallback(&ErrorLog::record, &log);
    return out;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<MidiPort> list_ports(RtMidiOut& out, ErrorLog& log) {
  std::vector<MidiPort> ports;
  try {
    log.clear();
    const unsigned count = out.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      log.clear();
      std::string name = out.getPortName(i);
      if (!log.reported && !name.empty()) ports.push_back({i, std::move(name)});
    }
  } catch (const std::exception&) {
  }
  return ports;
}

bool port_is_listed(RtMidiOut& out, ErrorLog& log, const MidiPort& port) {
  const auto ports = list_ports(out, log);
  return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p == port; });
}

class RtMidiOutput final : public MidiOutput {
 public:
  RtMidiOutput(std::string port, std::unique_ptr<ErrorLog> log, std::unique_ptr<RtMidiOut> out,
               std::shared_ptr<JackWatch> watch)
      : port_(std::move(port)), log_(std::move(log)), out_(std::move(out)), watch_(std::move(watch)) {}
  ~RtMidiOutput() override { close(); }

  bool send(const MidiMessage& message) override {
    if (!out_) return false;
    if (watch_ && watch_->gone()) return refused("the JACK server is gone");
    try {
      log_->clear();
      out_->sendMessage(message.data(), message.size());
      return !log_->reported || refused(log_->text);
    } catch (const std::exception& error) {
      return refused(error.what());
    }
  }

  // Linux has no reset call: All Notes Off on every channel silences what sounds.
  void close() override {
    if (!out_) return;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      send({static_cast<std::uint8_t>(0xB0 | channel), ALL_NOTES_OFF, 0});
    }
    // RtMidi's JACK port can be unregistered before the cycle that carries these messages
    // reaches the reader; a few cycles later they are out.
    if (watch_) watch_->wait_cycles(3);
    try {
      if (!watch_ || !watch_->gone()) out_->closePort();
    } catch (const std::exception&) {
    }
    // RtMidi frees the port's message buffer before it closes its JACK client, while a cycle
    // that began before the port was unregistered may still read that buffer.
    if (watch_) watch_->wait_cycles(3);
    out_.reset();
    watch_.reset();
  }

 private:
  // Always false, for the send that failed.
  bool refused(std::string_view reason) {
    first_failure_.note(port_, reason);
    return false;
  }

  std::string port_;
  FirstSendFailure first_failure_;
  std::unique_ptr<ErrorLog> log_;  // RtMidi keeps a pointer to it
  std::unique_ptr<RtMidiOut> out_;
  std::shared_ptr<JackWatch> watch_;
};

class RtMidiBackend final : public MidiBackend {
 public:
  std::vector<MidiPort> output_ports() override {
    ErrorLog log;
    // Its own client name: JACK reuses a closed client's resources by name, and a client of
    // the same name opened at once after may fail.
    auto out = make_out(jack_watch() ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA, "trovix-list", log);
    return out ? list_ports(*out, log) : std::vector<MidiPort>{};
  }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view connection_name) override {
    auto watch = jack_watch();
    auto log = std::make_unique<ErrorLog>();
    auto out = make_out(watch ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA, connection_name, *log);
    if (!out) return make_error(std::string(PORT_OPEN_ERROR));
    // RtMidi over JACK reports opening a vanished port as success: check before and after.
    if (!port_is_listed(*out, *log, port)) return make_error(std::string(INVALID_PORT_ERROR));
    try {
      log->clear();
      out->openPort(static_cast<unsigned>(port.index), std::string(connection_name));
    } catch (const std::exception&) {
      log->reported = true;
    }
    if (log->reported || !out->isPortOpen()) return make_error(std::string(PORT_OPEN_ERROR));
    if (!port_is_listed(*out, *log, port)) {
      try {
        out->closePort();
      } catch (const std::exception&) {
      }
      return make_error(std::string(INVALID_PORT_ERROR));
    }
    // The connection takes effect at a later cycle; what is sent before that is lost.
    if (watch) watch->wait_cycles(3);
    return std::unique_ptr<MidiOutput>(
        std::make_unique<RtMidiOutput>(port.name, std::move(log), std::move(out), std::move(watch)));
  }

 private:
  // One watch while the server answers, shared by the outputs; none without a server.
  std::shared_ptr<JackWatch> jack_watch() {
    std::lock_guard lock(mutex_);
    if (!watch_ || watch_->gone()) watch_ = JackWatch::open();
    return watch_;
  }

  std::mutex mutex_;
  std::shared_ptr<JackWatch> watch_;
};

}  // namespace

std::unique_ptr<MidiBackend> make_system_midi_backend() {
  static const bool alsa_quiet = [] {
    snd_lib_error_set_handler(&alsa_error_to_log);
    return true;
  }();
  (void)alsa_quiet;
  return std::make_unique<RtMidiBackend>();
}

}  // namespace trovix
