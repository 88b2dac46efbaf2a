#pragma once
// Memory of a process and all its descendants (a program with the web view's own processes).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace trovix {

// /proc/<pid>/<file>, or "" once the process is gone. Read without streams: reading a process
// that ends meanwhile fails with ESRCH, which the stream library throws from an iterator.
inline std::string proc_text(int pid, const std::string& file) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

inline long proc_status_kib(int pid, const std::string& key, const char* file = "status") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

// The process and every living descendant (a zombie holds no memory and counts as gone).
inline std::vector<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      const std::string text = proc_text(pid, "stat");
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      if (state != 'Z') children[ppid].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

// {"processes", "rss_mib", "peak_rss_mib" (the sum of each process's peak), "pss_mib"}.
inline Json tree_memory(int root) {
  const std::vector<int> tree = process_tree(root);
  long rss = 0, peak = 0, pss = 0;
  for (int pid : tree) {
    rss += proc_status_kib(pid, "VmRSS");
    peak += proc_status_kib(pid, "VmHWM");
    pss += proc_status_kib(pid, "Pss", "smaps_rollup");
  }
  return {{"processes", static_cast<int>(tree.size())}, {"rss_mib", rss / 1024.0}, {"peak_rss_mib", peak / 1024.0}, {"pss_mib", pss / 1024.0}};
}

}  // namespace trovix
