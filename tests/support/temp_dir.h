#pragma once
// A fresh folder for one test, removed afterwards.

#include <filesystem>
#include <random>
#include <string>

namespace trovix {

class TempDir {
 public:
  TempDir() {
    // A fresh name: create_directory reports whether it made the folder or found one there.
    std::random_device random;
    const auto temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = temp / ("trovix-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    // Private to this user, as the program asks of folders it keeps sockets in.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace trovix
