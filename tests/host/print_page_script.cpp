// Prints the page script that the web-message bridge injects, for the origin given (the page
// script's own test runs it in Node).
//   print_page_script <origin>

#include <cstdio>

#include "host/bridge.h"

namespace {

struct NoWindow : trovix::WindowControl {
  trovix::Status set_always_on_top(bool) override { return {}; }
  trovix::Status open_url(std::string_view) override { return {}; }
  void restart() override {}
  void close() override {}
  void send_to_channel(std::uint64_t, const trovix::Json&) override {}
  void post(std::function<void()>) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  NoWindow window;
  const trovix::Bridge bridge({"1.0.0", "main", {}, trovix::PageTransport::WebMessages, argv[1]}, window);
  std::fputs(bridge.page_script().c_str(), stdout);
  return 0;
}
