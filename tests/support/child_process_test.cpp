// The promises the tests' child processes rest on: a program that ignores SIGTERM still ends
// within the grace, a program that cannot start says so, and what a child gets (arguments,
// environment, redirects) is what it was given.

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "core/files.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace trovix {
namespace {

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ChildProcess, StopEndsEvenAProgramThatIgnoresTermAndReapsIt) {
  TempDir dir;
  const auto ready = dir.path() / "ready";
  ChildProcess stubborn({"sh", "-c", "trap '' TERM; touch \"$0\"; while :; do sleep 1; done", ready.string()});
  ASSERT_TRUE(stubborn.started()) << stubborn.error();
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }));
  const auto exit = stubborn.stop(std::chrono::milliseconds(200));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->text(), "signal 9");
  EXPECT_TRUE(gone(stubborn.pid()));  // reaped: not even a zombie is left

  ChildProcess willing({"sleep", "600"});
  ASSERT_TRUE(willing.started());
  EXPECT_EQ(willing.stop()->text(), "signal 15");
}

TEST(ChildProcess, AMissingProgramDoesNotStartAndSaysWhy) {
  ChildProcess missing({"/nonexistent/trovix-no-such-program"});
  EXPECT_FALSE(missing.started());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(ChildProcess, GetsItsArgumentsEnvironmentAndRedirects) {
  TempDir dir;
  const auto err = dir.path() / "err.txt";
  ChildProcess piped({"sh", "-c", "echo \"$1 $TROVIX_CHILD_TEST\"; echo oops >&2; exit 3", "sh", "one arg"},
                     ChildOptions().env({"TROVIX_CHILD_TEST=set", "PATH=/usr/bin:/bin"}).out(Redirect::pipe()).err(
                         Redirect::to_file(err)));
  ASSERT_TRUE(piped.started()) << piped.error();
  EXPECT_EQ(piped.read_output(), "one arg set\n");
  EXPECT_EQ(piped.wait_for(std::chrono::seconds(20))->code, 3);
  EXPECT_EQ(read_file(err).value_or(""), "oops\n");

  // Appending, with stderr joining stdout.
  const auto log = dir.path() / "log.txt";
  ASSERT_TRUE(write_file_atomic(log, "before\n"));
  ChildProcess appending({"sh", "-c", "echo out; echo err >&2"},
                         ChildOptions().out(Redirect::append_to(log)).err(Redirect::to_stdout()));
  EXPECT_TRUE(appending.wait_for(std::chrono::seconds(20))->success());
  EXPECT_EQ(read_file(log).value_or(""), "before\nout\nerr\n");
}

}  // namespace
}  // namespace trovix
