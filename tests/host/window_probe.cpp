// Opens the real host with a probe page, lets the page drive the bridge, then prints one JSON
// report on stdout: what the page saw, the window's geometry and size hints on the X server,
// the time to the first call and the memory of the process tree. Run under Xvfb.
//   host_window_probe <web data folder>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "host/host.h"
#include "lib/app_window.h"
#include "probe_assets.h"
#include "support/process_tree.h"
#include "support/x11_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using trovix::Json;

// Waits, boundedly, until none of `pids` is still among this process's descendants.
void wait_until_gone(const std::vector<int>& pids) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const std::vector<int> tree = trovix::process_tree(getpid());
    if (std::none_of(pids.begin(), pids.end(), [&](int pid) { return std::find(tree.begin(), tree.end(), pid) != tree.end(); })) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  // After a restart the first run's web processes are still our children until they notice.
  std::vector<int> inherited = trovix::process_tree(getpid());
  inherited.erase(inherited.begin());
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
      .dev_server = {},
      .url_host = "maker.example",
      .window = trovix::app_window(),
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

  // The first run leaves its exit notifications in the environment, which the restart keeps.
  const bool first_run = !std::getenv("TROVIX_PROBE_RESTARTED");
  const auto env_number = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : -1;
  };
  const auto hand_on = [&] {
    if (!first_run) return;
    ::setenv("TROVIX_PROBE_FIRST_DESTROYED", std::to_string(destroyed).c_str(), 1);
    ::setenv("TROVIX_PROBE_FIRST_EXITS", std::to_string(exits).c_str(), 1);
  };
  host.on_setup([&] { setup_done = true; });
  host.on_window_destroyed([&](std::string_view label) {
    destroyed += label == config::WINDOW_LABEL;
    hand_on();
  });
  host.on_exit([&] {
    ++exits;
    hand_on();
  });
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
      std::thread([&sink, payload = call.args.value("payload", Json())] { sink->emit("probe-event", payload); }).join();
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
                {"first_run", {{"destroyed", env_number("TROVIX_PROBE_FIRST_DESTROYED")},
                               {"exits", env_number("TROVIX_PROBE_FIRST_EXITS")}}},
                {"window", trovix::window_on_screen(std::string(config::WINDOW_TITLE))},
                {"first_call_ms", first_call_ms},
                {"report_ms", ms()},
                {"mapping_calls", mapping_calls}};
      wait_until_gone(inherited);
      result["memory"] = trovix::tree_memory(getpid());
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
