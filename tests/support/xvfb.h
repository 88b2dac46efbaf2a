#pragma once
// Runs a program on a virtual X server of its own (1280 x 800) with its own home folder and returns the
// JSON object it printed last on stdout (or a text saying why there is none).

#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/temp_dir.h"

namespace trovix {

inline Json run_under_xvfb(const std::string& program, const std::vector<std::string>& args, const TempDir& home) {
  const auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string dir = home.path().string();
  std::string command = "env HOME=" + quoted(dir) + " XDG_CONFIG_HOME=" + quoted(dir + "/config") +
                        " XDG_CACHE_HOME=" + quoted(dir + "/cache") + " XDG_DATA_HOME=" + quoted(dir + "/data") +
                        " " + quoted(WITH_XVFB) + " " + quoted(program);
  for (const auto& arg : args) command += " " + quoted(arg);
  command += " 2>" + quoted(dir + "/stderr.txt");
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot start " + program;
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  // The report is the last line; libraries may print before it.
  const auto last = output.rfind("\n{");
  auto parsed = parse_json(std::string_view(output).substr(last == std::string::npos ? 0 : last + 1));
  return parsed && parsed->is_object() ? *parsed : Json("no report in: " + output);
}

}  // namespace trovix
