#pragma once
// What answers the page's plugin:updater commands. Both calls return at once and report
// later, from any thread; the bridge carries the answers to the page.

#include <cstdint>
#include <functional>

#include "core/json.h"
#include "core/result.h"

namespace trovix {

class ShellUpdater {
 public:
  virtual ~ShellUpdater() = default;
  // The update found, or null when there is none.
  virtual void check(std::function<void(Result<Json>)> done) = 0;
  // Each progress message goes to `progress`; success means the installer was started and the
  // program must leave.
  virtual void download_and_install(std::uint64_t rid, std::function<void(const Json&)> progress,
                                    std::function<void(Status)> done) = 0;
};

}  // namespace trovix
