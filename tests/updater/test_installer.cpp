// Stands in for an installer: writes "ran", its arguments and (on Linux) how many descriptors
// beyond the standard three it was given into the file named by TROVIX_TEST_INSTALLER_MARK.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <dirent.h>
#endif

int main(int argc, char** argv) {
  const char* mark = std::getenv("TROVIX_TEST_INSTALLER_MARK");
  if (!mark) return 1;
  std::string text = "ran";
  for (int i = 1; i < argc; ++i) text += std::string(" ") + argv[i];
#ifndef _WIN32
  int extra = -1;  // the listing's own descriptor
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) > 2) ++extra;
    closedir(fds);
  }
  text += " fds=" + std::to_string(extra);
#endif
  std::ofstream(std::string(mark) + ".tmp") << text;
  std::rename((std::string(mark) + ".tmp").c_str(), mark);
  return 0;
}
