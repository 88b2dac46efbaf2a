#pragma once
// The real program in its own window, as a test meets it: a virtual X server, a private JACK
// server with a MIDI reader, WebKitWebDriver starting the program with --automation (the
// window driven through WebDriver) and the program's scripted pad on a local socket. The
// configuration folder is the test's own (XDG_CONFIG_HOME in a temporary folder).

#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "midi/jack_client.h"
#include "support/child_process.h"
#include "support/jack_server.h"
#include "support/process_tree.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

extern char** environ;

namespace trovix {

namespace app_session_detail {

// A child in its own group (the driver's program and web processes end with it) that dies
// with this process, writing to `log`.
inline std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, std::vector<std::string> env,
                                           const std::string& log, std::vector<int> keep_fds = {}) {
  return std::make_unique<ChildProcess>(argv, ChildOptions()
                                                  .env(std::move(env))
                                                  .out(Redirect::append_to(log))
                                                  .err(Redirect::to_stdout())
                                                  .own_group()
                                                  .parent_death_signal(SIGKILL)
                                                  .keep(std::move(keep_fds)));
}

inline int free_tcp_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool alive(int pid) {
  const std::string text = proc_text(pid, "stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The environment of the program as a user's session gives it: this process's, with the
// display, `home` as its home and configuration folders. A virtual display has no session bus:
// without an address, D-Bus clients (SDL on the controller thread, GTK) fork a helper to start
// one, and under the address sanitizer such a child can hang in malloc, holding the thread that
// forked it (the pad then never connects). They are given an address where none listens.
inline std::vector<std::string> user_environment(const std::string& display, const std::filesystem::path& home) {
  constexpr std::string_view BUS = "DBUS_SESSION_BUS_ADDRESS=";
  const auto dir = home.string();
  std::vector<std::string> env;
  bool bus = false;
  for (char** v = environ; *v; ++v) {
    const std::string_view text(*v);
    if (text.starts_with("DISPLAY=") || text.starts_with("XDG_") || text.starts_with("HOME=")) continue;
    bus = bus || (text.starts_with(BUS) && text.size() > BUS.size());
    env.emplace_back(text);
  }
  env.insert(env.end(), {"DISPLAY=" + display, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                         "XDG_CACHE_HOME=" + dir + "/cache", "XDG_DATA_HOME=" + dir + "/data"});
  if (!bus) env.push_back(std::string(BUS) + "unix:path=" + dir + "/no-session-bus");
  return env;
}

}  // namespace app_session_detail

// Whether the JACK port `name` ("client:port") is connected to any other port.
inline bool jack_port_has_connection(const std::string& name) {
  jack_client_t* client = open_running_jack_client("trovix-look");
  if (!client) return false;
  jack_port_t* port = jack_port_by_name(client, name.c_str());
  const bool connected = port && jack_port_connected(port) > 0;
  jack_client_close(client);
  return connected;
}

// A virtual X server on a free display, ended with the test.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::filesystem::path& log) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    server_ = app_session_detail::spawn(
        {"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
        log.string(), {ends[1]});
    ::close(ends[1]);
    std::string number;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ends[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty when X did not start

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

// The program's scripted pad: one command line out, its answer back.
class PadClient {
 public:
  explicit PadClient(const std::filesystem::path& socket) {
    // The program makes the socket once its controller thread runs.
    wait_until([&] { return connect(socket); }, "the scripted pad's socket " + socket.string());
  }
  ~PadClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PadClient(const PadClient&) = delete;
  PadClient& operator=(const PadClient&) = delete;

  // The answer; throws unless it is "ok" or `expect_answer`.
  std::string send(const std::string& command, bool expect_answer = false) {
    const std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      throw WebDriverError("the scripted pad's socket is gone");
    std::string answer;
    char c;
    while (::read(fd_, &c, 1) == 1 && c != '\n') answer += c;
    if (!expect_answer && answer != "ok") throw WebDriverError("pad: " + command + ": " + answer);
    return answer;
  }

 private:
  bool connect(const std::filesystem::path& socket) {
    if (fd_ < 0) fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  int fd_ = -1;
};

// What stays for one scenario: a home folder, the display, JACK and the reader.
class AppMachine {
 public:
  // `reader_port`: the reader's JACK port, "client:port" as the program lists it.
  explicit AppMachine(const std::string& reader_client = "reader", const std::string& reader_port = "loopMIDI Port")
      : display_(home_.path() / "xvfb.log"),
        jack_(std::make_unique<JackServer>()),
        reader_client_(reader_client),
        reader_port_(reader_port) {
    std::filesystem::create_directories(home_.path() / "config");
    if (!jack_->ready()) return;
    start_reader();
  }

  // A machine without MIDI: no JACK server to find, none started, so the program runs
  // input-only and says so in its engine notice.
  struct NoMidi {};
  explicit AppMachine(NoMidi) : display_(home_.path() / "xvfb.log") {
    std::filesystem::create_directories(home_.path() / "config");
    use_private_jack_server_name("none");
    ::setenv("JACK_NO_START_SERVER", "1", 1);
  }

  JackServer& jack() { return *jack_; }
  // The reader quits, as a DAW does; after its server was killed it is only let go.
  void drop_reader(bool server_killed = false) {
    if (server_killed) reader_->abandon();
    reader_.reset();
  }
  // The reader starts (again) under the same names.
  void start_reader() { reader_ = std::make_unique<JackMidiReader>(reader_client_, reader_port_); }

  bool ready() const { return !display_.name().empty() && (!jack_ || (jack_->ready() && reader_)); }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path config() const { return home_.path() / "config" / "com.velnorr.trovix"; }
  const std::string& display() const { return display_.name(); }
  // What the driver and the program write.
  std::filesystem::path program_log() const { return home_.path() / "program.log"; }
  JackMidiReader& reader() { return *reader_; }

  // The next MIDI message; throws after the time-out.
  std::vector<unsigned char> next_midi(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto arrival = reader_->next(timeout);
    if (!arrival) throw WebDriverError("no MIDI message arrived");
    return arrival->bytes;
  }
  // Reads until `expected` arrives and returns what came before it; throws after the time-out.
  std::vector<std::vector<unsigned char>> midi_until(const std::vector<unsigned char>& expected,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::vector<std::vector<unsigned char>> before;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto arrival = reader_->next(std::max(left, std::chrono::milliseconds(0)));
      if (!arrival) throw WebDriverError("the expected MIDI message did not arrive");
      if (arrival->bytes == expected) return before;
      before.push_back(arrival->bytes);
    }
  }
  // Messages that arrive within `quiet` of each other, until none does.
  std::vector<std::vector<unsigned char>> drain_midi(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    std::vector<std::vector<unsigned char>> messages;
    while (auto arrival = reader_->next(quiet)) messages.push_back(arrival->bytes);
    return messages;
  }

 private:
  TempDir home_;
  VirtualDisplay display_;
  std::unique_ptr<JackServer> jack_;
  std::string reader_client_, reader_port_;
  std::unique_ptr<JackMidiReader> reader_;
};

// Every thread's stack of process `pid` (30 frames each), through gdb where the machine has it:
// what a program that stopped answering is waiting on.
inline std::string thread_stacks(int pid) {
  if (pid <= 0) return "(no program)";
  TempDir folder;
  const auto file = folder.path() / "stacks.txt";
  ChildProcess gdb({"gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt 30"},
                   ChildOptions().in(Redirect::null()).out(Redirect::to_file(file)).err(Redirect::to_stdout()));
  if (!gdb.started()) return "(no stacks: " + gdb.error() + ")";
  if (!gdb.wait_for(std::chrono::seconds(60))) gdb.stop();
  std::string stacks;
  std::istringstream lines(read_file(file).value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Thread ") || line.starts_with("#")) stacks += line + "\n";
  return stacks.empty() ? "(gdb gave no stacks)" : stacks;
}

// One run of the program under WebKitWebDriver.
class AppRun {
 public:
  AppRun(AppMachine& machine, const std::string& program, const std::string& driver = "WebKitWebDriver")
      : driver_port_(app_session_detail::free_tcp_port()), page_(driver_port_) {
    socket_ = machine.home() / "pad.sock";
    std::filesystem::remove(socket_);
    std::vector<std::string> env = app_session_detail::user_environment(machine.display(), machine.home());
    env.push_back("TROVIX_SCRIPTED_PAD=" + socket_.string());
    log_ = machine.program_log();
    started_ = std::chrono::steady_clock::now();
    driver_ = app_session_detail::spawn({driver, "--port=" + std::to_string(driver_port_)}, std::move(env),
                                        log_.string());
    wait_until([&] { return page_.ready(); }, "WebKitWebDriver to answer");
    // Generous: the program starts and loads its page first, slow on a busy machine.
    page_.start_session(program, Json::array({"--automation"}), std::chrono::seconds(120));
    // The program is the first of its kind in the tree: a child it forks runs the same file
    // until it executes another.
    for (int pid : program_processes(program)) {
      program_pid_ = pid;
      break;
    }
    program_ = program;
  }

  // The processes under the driver that run the program's file, parents first.
  std::vector<int> program_processes(const std::string& program) {
    std::vector<int> found;
    for (int pid : process_tree(driver_->pid()))
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored_) ==
          std::filesystem::path(program))
        found.push_back(pid);
    return found;
  }

  ~AppRun() {
    try {
      close();
    } catch (const std::exception&) {
    }
  }
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  WebDriver& page() { return page_; }
  // The scripted pad, connected on first use.
  PadClient& pad() {
    if (!pad_) pad_ = std::make_unique<PadClient>(socket_);
    return *pad_;
  }
  int program_pid() const { return program_pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  // What the program and the driver wrote.
  std::string log() const { return read_file(log_).value_or(""); }

  // Waits until the program's MIDI output is open: on a busy machine the JACK server can take
  // longer to answer than the engine waits at start, and it connects at a later retry, while a
  // press played before that sounds nowhere.
  void wait_for_midi_output() {
    wait_until(
        [&] {
          return page_.async_script("const done = arguments[0];"
                                    "window.__TROVIX__.invoke('midi_status').then((s) => done(s.connected === true), "
                                    "() => done(false));") == true;
        },
        "the MIDI output to connect");
  }

  // Waits until the page has drawn its stage and the pad is connected.
  void wait_for_page() {
    page_.wait_for("[aria-label=\"Controller\"]");
    try {
      page_.wait_for("[aria-label$=\" connected\"]:not([aria-label^=\"No \"])");
    } catch (const WebDriverError& error) {
      // Rare under load: the page shows no pad. What the engine says and what the page shows
      // tell whether the pad or the page's news went missing.
      std::string engine, labels;
      try {
        engine = page_.async_script(
                        "const done = arguments[0];"
                        "window.__TROVIX__.invoke('pad_status').then((v) => done(JSON.stringify(v)), (e) => done('error: ' + e));")
                     .dump();
        labels = page_.script("return document.querySelector('.dot[aria-label]')?.getAttribute('aria-label') ?? 'no status dot'").dump();
      } catch (const std::exception& also) {
        engine = std::string("unknown: ") + also.what();
      }
      throw WebDriverError(std::string(error.what()) + "\nthe engine's pad status: " + engine + "\nthe page's status: " +
                           labels + "\n" + program_stacks());
    }
  }

  // The threads of the program and of any child it forked that still runs its file.
  std::string program_stacks() {
    std::string text;
    for (int pid : program_processes(program_))
      text += "the threads of process " + std::to_string(pid) + (pid == program_pid_ ? " (the program)" : " (its child)") +
              ":\n" + thread_stacks(pid);
    return text.empty() ? "(no program process)\n" : text;
  }

  // Ends the session, which closes the window: the program leaves through its normal exit.
  void close() {
    if (!page_.has_session()) return;
    pad_.reset();
    page_.end_session();
    if (program_pid_ > 0)
      wait_until([&] { return !app_session_detail::alive(program_pid_); }, "the program to end",
                 std::chrono::seconds(30));
  }

  // The viewport as a PNG file in `path`; with `css`, the part under that element.
  void screenshot(const std::filesystem::path& path, const std::string& css = {}) {
    std::filesystem::create_directories(path.parent_path());
    // Two frames drawn first: a screenshot taken at once may show an older frame.
    page_.async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    const std::string png = page_.screenshot();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!image) {
      g_object_unref(loader);
      throw WebDriverError("the screenshot is no PNG");
    }
    GdkPixbuf* part = nullptr;
    if (!css.empty()) {
      // Element screenshots of this driver come back black: crop the viewport instead.
      const Json box = page_.script(
          "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
          "const z = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;"
          "return [r.x * z, r.y * z, r.width * z, r.height * z, window.devicePixelRatio];",
          Json::array({css}));
      const double scale = box[4].get<double>();
      const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
      const int x = std::clamp(static_cast<int>(box[0].get<double>() * scale), 0, w - 1);
      const int y = std::clamp(static_cast<int>(box[1].get<double>() * scale), 0, h - 1);
      const int cw = std::clamp(static_cast<int>(box[2].get<double>() * scale), 1, w - x);
      const int ch = std::clamp(static_cast<int>(box[3].get<double>() * scale), 1, h - y);
      part = gdk_pixbuf_new_subpixbuf(image, x, y, cw, ch);
    }
    const bool saved = gdk_pixbuf_save(part ? part : image, path.c_str(), "png", nullptr, nullptr);
    if (part) g_object_unref(part);
    g_object_unref(loader);
    if (!saved) throw WebDriverError("cannot save " + path.string());
  }

 private:
  int driver_port_;
  WebDriver page_;
  std::filesystem::path socket_, log_;
  int program_pid_ = 0;
  std::string program_;
  std::error_code ignored_;
  std::unique_ptr<PadClient> pad_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<ChildProcess> driver_;  // the first member to end: the program ends with it
};

}  // namespace trovix
