// The Windows host with the real page, PageRules and Bridge, and two commands of its own for the
// stand-in runtime to call: "echo" answers with its arguments, "emit" sends the event
// "probe-event" from another thread. Exits with the host's code.
//   webview_probe <web data folder>

#include <cstdio>
#include <thread>

#include "host/host.h"
#include "lib/run.h"
#include "platform/system.h"
#include "ui_assets.h"

int main(int argc, char** argv) {
  trovix::set_error_dialogs(false);
  trovix::HostSettings settings = trovix::build_generated_context(trovix::ui_assets());
  settings.web_data_folder = argc > 1 ? argv[1] : "";
  auto made = trovix::make_host(settings);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  trovix::Host& host = **made;
  const auto sink = host.event_sink();
  host.on_invoke([&sink](trovix::Invocation& call) {
    if (call.command == "echo") {
      call.reply.resolve(call.args);
      return true;
    }
    if (call.command == "emit") {
      std::thread([&sink] { sink->emit("probe-event", trovix::Json{{"n", 1}}); }).join();
      call.reply.resolve(nullptr);
      return true;
    }
    return false;
  });
  return host.run();
}
