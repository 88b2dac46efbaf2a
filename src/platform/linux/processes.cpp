#include "platform/processes.h"

#include <string_view>

#include "core/files.h"
#include "core/unicode.h"

namespace trovix {

std::string program_base_name(std::string_view cmdline) {
  std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (auto slash = argv0.find_last_of("/\\"); slash != std::string_view::npos)
    argv0.remove_prefix(slash + 1);
  return std::string(argv0);
}

std::vector<std::string> process_names_in(const std::filesystem::path& proc) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read; it is then skipped.
    auto cmdline = read_file(it->path() / "cmdline");
    // Kernel threads have no command line: they are not programs.
    if (!cmdline || cmdline->empty()) continue;
    std::string name = program_base_name(*cmdline);
    if (name.empty()) {
      auto comm = read_file(it->path() / "comm");
      if (!comm) continue;
      name = std::move(*comm);
      if (name.ends_with('\n')) name.pop_back();
    }
    names.push_back(replace_invalid_utf8(name));
  }
  return names;
}

std::vector<std::string> running_process_names() { return process_names_in("/proc"); }

}  // namespace trovix
