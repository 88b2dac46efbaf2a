#pragma once
// Memory of a process and all its descendants (a program with the web view's own processes).

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace trovix {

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
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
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
