// Stands in for an installer: records that it ran, beside itself.
#include <fstream>
#include <string>

int main(int, char** argv) {
  std::ofstream(std::string(argv[0]) + ".ran") << "ran\n";
  return 0;
}
