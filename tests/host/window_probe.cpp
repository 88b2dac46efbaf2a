// Opens the real host with a probe page, lets the page drive the bridge, then prints one JSON
// report on stdout: what the page saw, the window's geometry and size hints on the X server,
// the time to the first call and the memory of the process tree. Run under Xvfb.
//   host_window_probe <web data folder>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "config/app_config.h"
#include "host/host.h"
#include "probe_assets.h"

// Last: Xlib defines macros (Status, None) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using trovix::Json;

Json window_on_screen(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return "no display";
  Json out = "window not found";
  const Window root = DefaultRootWindow(display);
  Window parent_unused, root_unused, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, root, &root_unused, &parent_unused, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (!XFetchName(display, children[i], &name) || !name) continue;
    const bool match = title == name;
    XFree(name);
    if (!match) continue;
    XWindowAttributes a;
    XGetWindowAttributes(display, children[i], &a);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, children[i], &hints, &supplied);
    out = Json{{"x", a.x},
               {"y", a.y},
               {"width", a.width},
               {"height", a.height},
               {"mapped", a.map_state == IsViewable},
               {"min", (hints.flags & PMinSize) ? Json::array({hints.min_width, hints.min_height}) : Json()},
               {"screen", Json::array({DisplayWidth(display, 0), DisplayHeight(display, 0)})}};
    break;
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return out;
}

long status_kib(int pid, const std::string& key, const char* file = "status") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

// This process and every descendant (the web view's own processes).
Json tree_memory() {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      if (state != 'Z') children[ppid].push_back(pid);  // a zombie holds no memory
    }
    closedir(proc);
  }
  long rss = 0, peak = 0, pss = 0;
  int processes = 0;
  std::vector<int> todo{getpid()};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    ++processes;
    rss += status_kib(pid, "VmRSS");
    peak += status_kib(pid, "VmHWM");
    pss += status_kib(pid, "Pss", "smaps_rollup");
    for (int child : children[pid]) todo.push_back(child);
  }
  return {{"processes", processes}, {"rss_mib", rss / 1024.0}, {"peak_rss_mib", peak / 1024.0}, {"pss_mib", pss / 1024.0}};
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc != 2) {
    std::cerr << "usage: host_window_probe <web data folder>\n";
    return 2;
  }
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    std::cout << R"({"error":"the page did not report in time"})" << std::endl;
    std::_Exit(3);
  }).detach();

  namespace config = trovix::config;
  trovix::HostSettings settings{
      .app_version = std::string(config::VERSION),
      .page_host = std::string(config::PAGE_HOST),
      .url_host = "maker.example",
      .window = {.label = std::string(config::WINDOW_LABEL),
                 .title = std::string(config::WINDOW_TITLE),
                 .width = config::WINDOW_WIDTH,
                 .height = config::WINDOW_HEIGHT,
                 .min_width = config::WINDOW_MIN_WIDTH,
                 .min_height = config::WINDOW_MIN_HEIGHT,
                 .centred = config::WINDOW_CENTRED},
      .assets = &trovix::probe_assets(),
      .web_data_folder = argv[1],
  };
  auto made = trovix::make_host(settings);
  if (!made) {
    std::cout << Json{{"error", made.error()}} << std::endl;
    return 1;
  }
  trovix::Host& host = **made;
  const auto sink = host.event_sink();

  bool setup_done = false;
  Json first_call_ms;
  int mapping_calls = 0;
  Json result;
  int destroyed = 0, exits = 0;

  host.on_setup([&] { setup_done = true; });
  host.on_window_destroyed([&](std::string_view label) { destroyed += label == config::WINDOW_LABEL; });
  host.on_exit([&] { ++exits; });
  host.on_invoke([&](trovix::Invocation& call) {
    const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
    if (call.command == "get_mapping") {
      if (first_call_ms.is_null()) first_call_ms = ms();
      ++mapping_calls;
      call.reply.resolve(Json{{"layers", Json::array({{{"id", "base"}}})}, {"setup_done", setup_done}});
      return true;
    }
    if (call.command == "never_answer") return true;  // dropped unanswered, as after a fatal error in a body
    if (call.command == "emit_from_thread") {
      std::thread([&sink, payload = call.args.value("payload", Json())] { sink("probe-event", payload); }).join();
      call.reply.resolve(nullptr);
      return true;
    }
    if (call.command == "report") {
      // The first run has the page restart the program; the second one reports.
      if (!std::getenv("TROVIX_PROBE_RESTARTED")) {
        ::setenv("TROVIX_PROBE_RESTARTED", "1", 1);
        call.reply.resolve("restart");
        return true;
      }
      result = {{"page", call.args},
                {"restarted", true},
                {"window", window_on_screen(std::string(config::WINDOW_TITLE))},
                {"first_call_ms", first_call_ms},
                {"report_ms", ms()},
                {"mapping_calls", mapping_calls},
                {"memory", tree_memory()}};
      call.reply.resolve(nullptr);
      host.close();
      return true;
    }
    return false;
  });

  const int code = host.run();
  result["exit_code"] = code;
  result["destroyed"] = destroyed;
  result["exits"] = exits;
  std::cout << trovix::to_compact_json(result) << std::endl;
  return 0;
}
