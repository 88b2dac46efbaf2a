// The MIDI output service on Linux: RtMidi over JACK when a JACK server answers, else over
// ALSA. The API is always chosen explicitly: RtMidi's default constructor throws on a machine
// without ALSA devices. Every RtMidi call is guarded, and its errors come back through a
// callback instead of exceptions or the standard error stream.
//
// A JACK server that dies or stops answering must never take the program with it:
// - once the server is gone, libjack frees every client of the process at the next client it
//   opens, so nothing may touch a client of a dead server again, not even RtMidi's destructor
//   (its outputs are kept, never destroyed);
// - every request to a stopped server blocks, so nothing asks it anything while it does not
//   run its cycles, and RtMidi's send, which spins while its queue is full, is not called when
//   the queue may be full;
// - opening a client asks the server before anything can tell whether it runs: that is done on
//   a thread of its own, waited for within a bound;
// - a client that cannot be closed stays open, and what its callbacks point at stays with it.

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/owned_thread.h"
#include "midi/alsa_destination.h"
#include "midi/jack_client.h"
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

// A server that ran no cycle for this long is not answering (jackd's own client time-out on a
// busy machine is a few seconds; a working server runs hundreds of cycles a second).
constexpr std::chrono::seconds STALL_BOUND{3};
// A server that ran no cycle for this long (or for a few of its periods, when longer) is not
// running now: what is sent would wait in the queue and come out late, as one burst, so it is
// refused; and nothing is asked of it, as it may be stopped.
constexpr std::chrono::milliseconds RUNNING_BOUND{250};
// How long a call waits for a new client of the server (a stopped server holds it until it
// continues); the opening goes on alone after that and is taken up once it is done.
constexpr std::chrono::milliseconds OPEN_BOUND{500};
// RtMidi's JACK queue holds 16 KiB; each message takes its length (an int) and its bytes.
constexpr std::size_t QUEUE_BUDGET = 8192;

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

// An RtMidi output with the error log it reports to (RtMidi keeps a pointer to the log).
struct RtOut {
  std::unique_ptr<ErrorLog> log;
  std::unique_ptr<RtMidiOut> out;
};

// Keeps an output of a dead server for the rest of the run: destroying it would close a
// client that libjack has freed.
void abandon(RtOut output) {
  static std::mutex mutex;
  static auto& kept = *new std::vector<RtOut>();  // never destroyed, so never closed
  std::lock_guard lock(mutex);
  kept.push_back(std::move(output));
}

void close_port(RtMidiOut& out) {
  try {
    out.closePort();
  } catch (const std::exception&) {
  }
}

// A client of our own on the JACK server: answers whether a server is reachable and still
// running its cycles, lists its MIDI input ports, notices when a port we send to goes away,
// and closes our outputs safely.
class JackWatch {
 public:
  // Asks the server: may wait for as long as the server is stopped.
  static std::shared_ptr<JackWatch> open() {
    jack_client_t* client = open_running_jack_client("trovix-watch");
    if (!client) return nullptr;
    std::shared_ptr<JackWatch> watch(new JackWatch(client), &JackWatch::dispose);
    jack_on_shutdown(client, &JackWatch::on_shutdown, watch.get());
    if (jack_set_process_callback(client, &JackWatch::on_cycle, watch.get()) != 0 ||
        jack_set_port_registration_callback(client, &JackWatch::on_port, watch.get()) != 0 ||
        jack_activate(client) != 0) {
      return nullptr;
    }
    return watch;
  }
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  // Closes and frees the watches let go of while their server was stopped, once it runs again;
  // what they kept for it is silenced first.
  static void close_orphans() {
    std::vector<JackWatch*> running;
    {
      std::lock_guard lock(orphans_mutex());
      std::erase_if(orphans(), [&](JackWatch* watch) {
        if (!watch->running()) return false;
        running.push_back(watch);
        return true;
      });
    }
    for (JackWatch* watch : running) dispose(watch);
  }

  bool gone() const { return gone_.load(); }
  bool answering() const { return since_cycle_within(STALL_BOUND); }
  // Ran a cycle a moment ago: may be asked, and takes messages.
  bool running() const { return since_cycle_within(running_bound_); }
  unsigned cycles() const { return cycles_.load(); }

  // Waits, boundedly, until the server has run `count` more cycles.
  void wait_cycles(unsigned count) const {
    const unsigned start = cycles_.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (!gone() && cycles_.load() - start < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The MIDI input ports in RtMidi's order: what RtMidi lists on its own client, without
  // opening a client for it.
  std::vector<MidiPort> ports() const {
    std::vector<MidiPort> ports;
    const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!names) return ports;
    for (std::size_t i = 0; names[i]; ++i) {
      if (*names[i]) ports.push_back({i, names[i]});
    }
    jack_free(names);
    return ports;
  }

  // A port we send to; `gone` is raised when it is unregistered, at once when it is not there.
  struct Followed {
    std::string name;
    jack_port_t* port = nullptr;
    std::atomic<bool> gone{false};
  };
  std::shared_ptr<Followed> follow(const std::string& name) {
    auto followed = std::make_shared<Followed>();
    followed->name = name;
    // Looked up under the lock: an unregistration reported meanwhile waits for the follower.
    std::lock_guard lock(mutex_);
    followed->port = jack_port_by_name(client_, name.c_str());
    if (!followed->port) {
      followed->gone.store(true);
      return followed;
    }
    std::erase_if(followers_, [](const Follower& f) { return f.followed.expired(); });
    followers_.push_back({followed->port, followed});
    return followed;
  }

  // Whether the followed port went away: reported, or no longer in the server's graph under
  // its name (a notice of its end can be missed). The graph is read in this process's shared
  // memory: nothing is asked of the server, and nothing is read while it does not run.
  bool port_gone(Followed& followed) const {
    if (followed.gone.load()) return true;
    if (!running()) return false;
    if (jack_port_by_name(client_, followed.name.c_str()) == followed.port) return false;
    followed.gone.store(true);
    return true;
  }

  // Closes an output of this server: at once while the server answers, once it answers again
  // while it does not (its queue may still hold notes; they are silenced then), never once it
  // is gone.
  void release(RtOut output) {
    wait_cycles(3);
    if (gone()) return abandon(std::move(output));
    if (!running()) {
      std::lock_guard lock(mutex_);
      parked_.push_back(std::move(output));
      return;
    }
    finish_latency_rounds();
    close_port(*output.out);
    // RtMidi frees the port's message buffer before it closes its JACK client, while a cycle
    // that began before the port was unregistered may still read that buffer.
    wait_cycles(3);
    if (gone()) abandon(std::move(output));
  }

  // Silences and closes the outputs that waited for a stopped server, once it runs again.
  void settle() {
    std::vector<RtOut> parked;
    {
      std::lock_guard lock(mutex_);
      if (!running() && !gone()) return;
      parked.swap(parked_);
    }
    // What the queues still held from before the stop goes out in the next full cycle, and what
    // a cycle cannot carry is dropped: offs sent behind it could be dropped with it.
    if (!parked.empty()) wait_cycles(2);
    for (auto& output : parked) {
      for (std::uint8_t channel = 0; running() && channel < 16; ++channel) {
        const unsigned char off[3] = {static_cast<unsigned char>(0xB0 | channel), ALL_NOTES_OFF, 0};
        try {
          output.out->sendMessage(off, sizeof off);
        } catch (const std::exception&) {
        }
      }
      release(std::move(output));
    }
  }

 private:
  struct Follower {
    jack_port_t* port;
    std::weak_ptr<Followed> followed;
  };

  // After every change of the graph the server has each client recompute its latencies, and
  // libjack walks the client's own port list for it on the client's notification thread while
  // unregistering a port edits that list unguarded: a port closed during such a round can crash
  // the process (as it did when the port we sent to had just gone away). The server handles one
  // request at a time and waits for every client's answer in a round, so once two requests of
  // ours were answered, every round begun before the first is over; the change that lost the
  // port began its round within the cycles waited for before.
  void finish_latency_rounds() {
    for (int i = 0; i < 2 && running(); ++i) jack_recompute_total_latencies(client_);
  }

  explicit JackWatch(jack_client_t* client) : client_(client) {
    // A few of the server's periods, for servers whose period is long.
    const double period_s = static_cast<double>(jack_get_buffer_size(client)) / std::max(1u, jack_get_sample_rate(client));
    running_bound_ = std::max<std::chrono::nanoseconds>(
        RUNNING_BOUND, std::chrono::nanoseconds(static_cast<std::int64_t>(4 * period_s * 1e9)));
  }
  // Only through dispose(): a client that cannot be closed keeps its watch.
  ~JackWatch() {
    std::vector<RtOut> parked;
    {
      std::lock_guard lock(mutex_);
      parked.swap(parked_);
    }
    const bool closable = running();
    for (auto& output : parked) {
      if (closable) {
        release(std::move(output));
      } else {
        abandon(std::move(output));
      }
    }
    for (auto& output : parked_) abandon(std::move(output));  // the server stopped meanwhile
    if (closable) jack_client_close(client_);
  }

  // The end of a watch nothing uses any more. A client of a stopped server cannot be closed
  // without waiting for it, and the server calls its callbacks again once it continues: such a
  // watch is kept whole until the server runs (close_orphans) or for the rest of the run.
  // A client of a server that is gone is never touched again: it is left as it is.
  static void dispose(JackWatch* watch) {
    if (!watch->gone() && !watch->running()) {
      std::lock_guard lock(orphans_mutex());
      orphans().push_back(watch);
      return;
    }
    watch->settle();
    delete watch;
  }
  static std::vector<JackWatch*>& orphans() {
    static auto& kept = *new std::vector<JackWatch*>();  // never destroyed: the server may still call them
    return kept;
  }
  static std::mutex& orphans_mutex() {
    static auto& mutex = *new std::mutex();
    return mutex;
  }

  bool since_cycle_within(std::chrono::nanoseconds bound) const {
    return !gone() && now_ns() - last_cycle_ns_.load() < bound.count();
  }
  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static void on_shutdown(void* self) { static_cast<JackWatch*>(self)->gone_.store(true); }
  static int on_cycle(jack_nframes_t, void* self) {
    auto* watch = static_cast<JackWatch*>(self);
    watch->last_cycle_ns_.store(now_ns());
    watch->cycles_.fetch_add(1);
    return 0;
  }
  // On JACK's notification thread; looking a port up by id asks the server nothing.
  static void on_port(jack_port_id_t id, int registered, void* self) {
    if (registered) return;
    auto* watch = static_cast<JackWatch*>(self);
    jack_port_t* port = jack_port_by_id(watch->client_, id);
    std::lock_guard lock(watch->mutex_);
    for (const auto& follower : watch->followers_) {
      if (follower.port != port) continue;
      if (auto followed = follower.followed.lock()) followed->gone.store(true);
    }
  }

  jack_client_t* client_;
  std::chrono::nanoseconds running_bound_{RUNNING_BOUND};
  std::atomic<bool> gone_{false};
  std::atomic<unsigned> cycles_{0};
  std::atomic<std::int64_t> last_cycle_ns_{now_ns()};
  std::mutex mutex_;
  std::vector<Follower> followers_;
  std::vector<RtOut> parked_;
};

// How much of RtMidi's JACK queue may still be taken: every server cycle empties it, so what
// was written before a cycle that began after the write is out. Counted by the cycles our
// watch sees, which may run before or after RtMidi's client in the same cycle.
class QueueEstimate {
 public:
  bool take(unsigned cycle, std::size_t bytes) {
    if (cycle - mark_ >= 3) {
      before_mark_ = since_mark_;
      since_mark_ = 0;
      mark_ = cycle;
    }
    if (before_mark_ + since_mark_ + bytes > QUEUE_BUDGET) return false;
    since_mark_ += bytes;
    return true;
  }

 private:
  unsigned mark_ = 0;
  std::size_t before_mark_ = 0;
  std::size_t since_mark_ = 0;
};

// An RtMidiOut on the chosen API with our error callback, or none when RtMidi refuses.
std::optional<RtOut> make_out(RtMidi::Api api, std::string_view client) {
  if (api == RtMidi::LINUX_ALSA && !alsa_sequencer_opens()) return std::nullopt;
  try {
    RtOut made{std::make_unique<ErrorLog>(), nullptr};
    made.out = std::make_unique<RtMidiOut>(api, std::string(client));
    made.out->setErrorCallback(&ErrorLog::record, made.log.get());
    return made;
  } catch (const std::exception&) {
    return std::nullopt;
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
  RtMidiOutput(std::string port, RtOut out, std::shared_ptr<JackWatch> watch,
               std::shared_ptr<JackWatch::Followed> followed, std::unique_ptr<AlsaDestination> alsa)
      : port_(std::move(port)), out_(std::move(out)), watch_(std::move(watch)), followed_(std::move(followed)),
        alsa_(std::move(alsa)) {}
  ~RtMidiOutput() override { close(); }

  bool send(const MidiMessage& message) override {
    if (!out_.out) return false;
    if (auto why = refusing()) return refused(*why);
    if (watch_ && !queue_.take(watch_->cycles(), sizeof(int) + message.size()))
      return refused("the JACK server takes no more messages");
    try {
      out_.log->clear();
      out_.out->sendMessage(message.data(), message.size());
      return !out_.log->reported || refused(out_.log->text);
    } catch (const std::exception& error) {
      return refused(error.what());
    }
  }

  // Linux has no reset call: All Notes Off on every channel silences what sounds.
  void close() override {
    if (!out_.out) return;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      send({static_cast<std::uint8_t>(0xB0 | channel), ALL_NOTES_OFF, 0});
    }
    RtOut out = std::move(out_);
    if (watch_) {
      // RtMidi's JACK port can be unregistered before the cycle that carries these messages
      // reaches the reader; the watch waits a few cycles first.
      watch_->release(std::move(out));
    } else {
      close_port(*out.out);
    }
    watch_.reset();
  }

  std::optional<std::string> lost() const override {
    if (alsa_) return alsa_->lost();
    if (!watch_) return std::nullopt;
    if (watch_->gone()) return "the JACK server stopped";
    if (followed_ && watch_->port_gone(*followed_)) return "the port was closed";
    if (!watch_->answering()) return "the JACK server does not answer";
    return std::nullopt;
  }

 private:
  // Why a message is not handed on now, looked at for each one: a lost output, or a server
  // that ran no cycle a moment ago, whose queue would deliver it late.
  std::optional<std::string> refusing() const {
    if (!watch_) return std::nullopt;
    if (watch_->gone()) return "the JACK server stopped";
    if (followed_ && followed_->gone.load()) return "the port was closed";
    if (!watch_->running()) return "the JACK server does not answer";
    return std::nullopt;
  }

  // Always false, for the send that failed.
  bool refused(std::string_view reason) {
    first_failure_.note(port_, reason);
    return false;
  }

  std::string port_;
  FirstSendFailure first_failure_;
  RtOut out_;
  std::shared_ptr<JackWatch> watch_;
  std::shared_ptr<JackWatch::Followed> followed_;
  std::unique_ptr<AlsaDestination> alsa_;  // over ALSA only
  QueueEstimate queue_;
};

class RtMidiBackend final : public MidiBackend {
 public:
  std::vector<MidiPort> output_ports() override {
    const auto found = jack_watch();
    if (!found) return {};
    if (const auto& watch = *found) {
      watch->settle();
      // The graph is read in shared memory, but a server that stalls shows what it was.
      not_answering_ = !watch->answering();
      return not_answering_ ? std::vector<MidiPort>{} : watch->ports();
    }
    auto out = make_out(RtMidi::LINUX_ALSA, "trovix-list");
    return out ? list_ports(*out->out, *out->log) : std::vector<MidiPort>{};
  }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort& port,
                                                  std::string_view connection_name) override {
    const auto found = jack_watch();
    if (!found) return make_error(std::string(JACK_NOT_ANSWERING));
    std::shared_ptr<JackWatch> watch = *found;
    if (watch) {
      watch->settle();
      // Opening a client of a stopped server would wait for it.
      not_answering_ = !watch->running();
      if (not_answering_) return make_error(std::string(JACK_NOT_ANSWERING));
    }
    auto made = make_out(watch ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA, connection_name);
    if (!made) return make_error(std::string(PORT_OPEN_ERROR));
    RtMidiOut& out = *made->out;
    ErrorLog& log = *made->log;
    // A failure below closes what was made the way every output is closed.
    auto fail = [&](std::string_view error) -> Result<std::unique_ptr<MidiOutput>> {
      if (watch) {
        watch->release(std::move(*made));
      } else {
        close_port(out);
      }
      return make_error(std::string(error));
    };
    // RtMidi over JACK reports opening a vanished port as success: check before and after.
    if (!port_is_listed(out, log, port)) return fail(INVALID_PORT_ERROR);
    try {
      log.clear();
      out.openPort(static_cast<unsigned>(port.index), std::string(connection_name));
    } catch (const std::exception&) {
      log.reported = true;
    }
    if (log.reported || !out.isPortOpen()) return fail(PORT_OPEN_ERROR);
    if (!port_is_listed(out, log, port)) return fail(INVALID_PORT_ERROR);
    std::shared_ptr<JackWatch::Followed> followed;
    std::unique_ptr<AlsaDestination> alsa;
    if (watch) {
      followed = watch->follow(port.name);
      // The connection takes effect at a later cycle; what is sent before that is lost.
      watch->wait_cycles(3);
    } else {
      alsa = AlsaDestination::follow(port.name, std::string(connection_name), system_senders());
    }
    return std::unique_ptr<MidiOutput>(std::make_unique<RtMidiOutput>(
        port.name, std::move(*made), std::move(watch), std::move(followed), std::move(alsa)));
  }

  std::optional<std::string> not_answering() const override {
    if (!not_answering_) return std::nullopt;
    return std::string(JACK_NOT_ANSWERING);
  }

  // The watch's client locks the server's graph (about 100 MiB) into this process; with no
  // output to look after it is closed, and the next listing opens one again.
  void release_unused() override {
    std::shared_ptr<JackWatch> unused;
    {
      std::lock_guard lock(slot_->mutex);
      unused.swap(slot_->watch);
    }
  }

 private:
  // The backend's watch, and the opening of one, which may outlive the backend.
  struct WatchSlot {
    std::mutex mutex;
    std::condition_variable opened;
    std::shared_ptr<JackWatch> watch;
    bool opening = false;
  };

  // One watch while the server answers, shared by the outputs: a null one without a server;
  // none while the opening of its client waits for the server (not_answering_ is raised).
  std::optional<std::shared_ptr<JackWatch>> jack_watch() {
    JackWatch::close_orphans();
    std::unique_lock lock(slot_->mutex);
    not_answering_ = false;
    if (slot_->watch && !slot_->watch->gone()) return slot_->watch;
    if (!slot_->opening) {
      slot_->opening = true;
      auto started = spawn_thread([slot = slot_] {
        auto watch = JackWatch::open();
        std::lock_guard done(slot->mutex);
        slot->opening = false;
        if (!slot->watch || slot->watch->gone()) slot->watch = std::move(watch);
        slot->opened.notify_all();
      });
      if (!started) {
        slot_->opening = false;
        log_line("JACK not asked: " + started.error());
        return nullptr;
      }
      started->detach();
      if (slot_->opened.wait_for(lock, OPEN_BOUND, [&] { return !slot_->opening; })) {
        return slot_->watch && !slot_->watch->gone() ? slot_->watch : nullptr;
      }
      // It ends when the server answers or goes away.
      ++threads_let_go();
    }
    not_answering_ = true;
    return std::nullopt;
  }

  std::shared_ptr<WatchSlot> slot_ = std::make_shared<WatchSlot>();
  bool not_answering_ = false;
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
