#pragma once
// A downloaded program kept where only this user can reach it, and started as it was checked:
// a fresh private folder holding one file that is created exclusively (never through a link),
// written once, then sealed (held open read-only so that nobody can change or replace it) and
// started from what is held. The file and its folder go with the object; on Windows the file of
// a program that still runs cannot go, so the next download removes what is left.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace trovix {

class PrivateDownload {
 public:
  // A fresh folder "<prefix>XXXX" in `parent`, with the file `name` in it (on Windows
  // "<name>.exe").
  static Result<PrivateDownload> create(const std::filesystem::path& parent, std::string_view prefix,
                                        std::string_view name);
  PrivateDownload(PrivateDownload&&) noexcept = default;
  PrivateDownload& operator=(PrivateDownload&&) = delete;
  ~PrivateDownload();

  Status write(std::string_view data);
  // Ends the writing; from here on the file is only read, and nobody else may change it.
  Status seal();
  // The sealed file from its start, piece by piece.
  Status read(const std::function<void(std::string_view piece)>& piece);
  // Starts the sealed file by its absolute path with these arguments after it: detached, with
  // no search path, no shell and no inherited descriptors (on Linux a "#!" script keeps the
  // one its interpreter reads it through); returns once it runs.
  Status start(const std::vector<std::string>& arguments);

  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit PrivateDownload(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The arguments an installer of this system gets from the updater: silent, and start the
// program again when done.
std::vector<std::string> update_installer_arguments();

}  // namespace trovix
