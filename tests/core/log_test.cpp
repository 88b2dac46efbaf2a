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
  // The reason is the system's own text ("No such file or directory", "Path not found").
  const std::string context = "settings.json not saved: cannot write " + path.string() + ": ";
  EXPECT_EQ(log.lines[0].substr(0, context.size()), context);
  EXPECT_GT(log.lines[0].size(), context.size()) << log.lines[0];
}

}  // namespace
}  // namespace trovix
