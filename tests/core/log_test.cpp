#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

TEST(Log, AnIgnoredFailureLeavesOneLineInTheSinkAndSuccessNone) {
  LogCapture log;
  TempDir dir;
  const auto path = dir.path() / "missing-folder" / "settings.json";
  log_if_failed(write_file_atomic(path, "{}"), "settings.json not saved");
  log_if_failed(write_file_atomic(dir.path() / "settings.json", "{}"), "settings.json not saved");

  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "settings.json not saved: cannot write " + path.string() + ": No such file or directory");
}

}  // namespace
}  // namespace trovix
