#pragma once
// Runs a program on a virtual X server of its own (1280 x 800) with its own home folder and returns the
// JSON object it printed last on stdout (or a text saying why there is none).

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace trovix {

inline Json run_under_xvfb(const std::string& program, const std::vector<std::string>& args, const TempDir& home) {
  const std::string dir = home.path().string();
  std::vector<std::string> env;
  for (char** v = environ; *v; ++v) {
    const std::string_view text(*v);
    if (text.starts_with("HOME=") || text.starts_with("XDG_CONFIG_HOME=") || text.starts_with("XDG_CACHE_HOME=") ||
        text.starts_with("XDG_DATA_HOME="))
      continue;
    env.emplace_back(text);
  }
  for (const auto& [name, folder] : {std::pair{"HOME=", ""}, {"XDG_CONFIG_HOME=", "/config"},
                                     {"XDG_CACHE_HOME=", "/cache"}, {"XDG_DATA_HOME=", "/data"}})
    env.push_back(name + dir + folder);
  std::vector<std::string> argv{WITH_XVFB, program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess run(argv, ChildOptions().env(std::move(env)).out(Redirect::pipe()).err(Redirect::to_file(dir + "/stderr.txt")));
  if (!run.started()) return "cannot start " + program;
  const std::string output = run.read_output();
  run.wait_for(std::chrono::minutes(10));
  // The report is the last line; libraries may print before it.
  const auto last = output.rfind("\n{");
  auto parsed = parse_json(std::string_view(output).substr(last == std::string::npos ? 0 : last + 1));
  return parsed && parsed->is_object() ? *parsed : Json("no report in: " + output);
}

}  // namespace trovix
