#pragma once
// A window program started as a user starts it, on the benchmark's virtual display with a home
// folder of its own, and closed as the window's close button closes it, so that it leaves
// through its normal exit (its JACK client closed, not torn away).

#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "support/app_session.h"
#include "support/process_tree.h"
#include "support/x11_window.h"

namespace trovix {

// Starts `argv` with this process's environment, the display's name, `home` as its home and
// configuration folders and `extra` variables; its output goes to `home`/output.log.
inline std::unique_ptr<ChildProcess> start_user_run(const std::vector<std::string>& argv, const std::string& display,
                                                    const std::filesystem::path& home,
                                                    const std::vector<std::string>& extra) {
  std::vector<std::string> env = app_session_detail::user_environment(display, home);
  env.insert(env.end(), extra.begin(), extra.end());
  return app_session_detail::spawn(argv, std::move(env), (home / "output.log").string());
}

// The web view's web processes under `program`.
inline std::vector<int> web_processes(int program) {
  std::vector<int> found;
  for (int pid : process_tree(program))
    if (proc_text(pid, "comm").starts_with("WebKitWebProces")) found.push_back(pid);
  return found;
}

// Asks the window to close and waits, boundedly, for the program to end; ends what is left.
inline void close_user_run(const std::string& display_name, ChildProcess& run) {
  if (Display* display = XOpenDisplay(display_name.c_str())) {
    if (const Window window = find_top_level(display, std::string(config::WINDOW_TITLE))) ask_to_close(display, window);
    XCloseDisplay(display);
  }
  run.wait_for(std::chrono::seconds(30));
  run.stop();
}

}  // namespace trovix
