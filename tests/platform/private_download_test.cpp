// The private download on Linux against what someone who may write its parent folder could do,
// and on a kernel without close_range: this program's own close_range fails when asked to, as
// the system's does before 5.11.
#include "platform/private_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "platform/linux/private_download_seam.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {
// Read by the close_range below on each call; TearDown sets it back so that later tests reach the
// kernel again.
std::atomic<bool> close_range_fails{false};
}  // namespace

// Found before the C library's by every call in this program.
extern "C" int close_range(unsigned int first, unsigned int last, int flags) noexcept {
  if (close_range_fails) {
    errno = EINVAL;
    return -1;
  }
  // Goes to the kernel by number, because calling close_range by name here would call this
  // function again.
  return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
}

namespace trovix {
namespace {

namespace fs = std::filesystem;

// Sorted, because a directory is listed in no fixed order and the result is compared as a whole.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the test's step does to the fresh folder before it is opened.
std::function<void(const fs::path&)> swap;

// Connects the hook that runs during create() to `swap`. Every test must set `swap` before it
// calls create(), since calling an empty std::function throws.
class PrivateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Looks `swap` up at each call, so a test can change the step between two downloads without
    // touching the hook.
    private_download_after_mkdtemp = [](const fs::path& folder) { swap(folder); };
  }
  void TearDown() override {
    private_download_after_mkdtemp = nullptr;
    swap = nullptr;
    close_range_fails = false;
  }
  TempDir parent_;
};

TEST_F(PrivateDownloadTest, AFolderPutInPlaceOfTheFreshOneIsRefusedAndNothingIsWrittenIntoIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> replace;
  };
  // The rows spoil different things: the first puts another folder of the same owner under the
  // name, the second changes only the mode, and the link leads to the genuine folder, so its
  // target alone would look right.
  std::vector<Case> cases = {
      {"another folder of ours",
       [](const fs::path& f) { fs::rename(f, f.string() + "-away"), fs::create_directory(f); }},
      {"the folder opened to everyone", [](const fs::path& f) { fs::permissions(f, fs::perms::all); }},
      {"a link to another folder",
       [](const fs::path& f) {
         fs::rename(f, f.string() + "-away"), fs::create_directory_symlink(f.string() + "-away", f);
       }},
  };
  if (::geteuid() == 0)  // only root can give a folder away
    cases.push_back(
        {"the folder given to another user", [](const fs::path& f) { (void)::chown(f.c_str(), 65534, 65534); }});
  for (const auto& c : cases) {
    // A parent for each row, so that the "-away" folders of earlier rows are not in the way.
    const TempDir parent;
    fs::path made;
    // Notes the fresh folder's path before replacing it. The function refers to locals of this
    // round, so `swap` has to be set again before a create() after the loop.
    swap = [&](const fs::path& folder) {
      made = folder;
      c.replace(folder);
    };
    auto download = PrivateDownload::create(parent.path(), "trovix-update-", "trovix-update");
    // If the hook had not run, the refusal checked next would prove nothing about the swap.
    ASSERT_FALSE(made.empty()) << c.what;
    ASSERT_FALSE(download) << c.what;
    EXPECT_NE(download.error().find(made.string()), std::string::npos) << c.what << ": " << download.error();
    std::error_code ec;
    // For the link this looks into the genuine folder it leads to. A path that is gone gives
    // false, so the check also fails if the replacement was removed.
    EXPECT_TRUE(fs::is_empty(made, ec)) << c.what << ": the installer was written into it";
  }

  // Untouched, the folder is taken.
  swap = [](const fs::path&) {};
  auto download = PrivateDownload::create(parent_.path(), "trovix-update-", "trovix-update");
  ASSERT_TRUE(download) << download.error();
  // path() is the file inside the fresh folder, hence two steps up to the parent.
  EXPECT_EQ(download->path().parent_path().parent_path(), parent_.path());
}

TEST_F(PrivateDownloadTest, WhatAnEndedDownloadLeftGoesWithTheNextAndNothingElse) {
  swap = [](const fs::path&) {};
  // A download cut short by the program's end (which runs no destructor).
  const pid_t child = ::fork();
  if (child == 0) {
    auto left = PrivateDownload::create(parent_.path(), "trovix-update-", "trovix-update");
    const bool written = left && left->write(std::string(4096, 'x'));
    // The exit status carries the result to the parent process. Without this exit the child would
    // go on through the remaining tests as a second copy of the program.
    std::_Exit(written ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  // Makes sure there is a leftover to clear; otherwise the comparison at the end could pass
  // without any clearing.
  ASSERT_EQ(names_in(parent_.path()).size(), 1u);

  // Beside it what is not an earlier download's: another name, a link out, another user's.
  const TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside.path() / "keep", "kept"));
  fs::create_directory(parent_.path() / "other");
  ASSERT_TRUE(write_file_atomic(parent_.path() / "other" / "keep", "kept"));
  fs::create_directory_symlink(outside.path(), parent_.path() / "trovix-update-link");
  // "other" lacks the prefix; the link has it but is no real folder.
  std::vector<std::string> kept = {"other", "trovix-update-link"};
  if (::geteuid() == 0) {
    // Has the prefix and is a real folder, so only its owner sets it apart from a leftover.
    const auto theirs = parent_.path() / "trovix-update-theirs";
    fs::create_directory(theirs);
    ASSERT_TRUE(write_file_atomic(theirs / "keep", "kept"));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    kept.push_back("trovix-update-theirs");
  }

  auto next = PrivateDownload::create(parent_.path(), "trovix-update-", "trovix-update");
  ASSERT_TRUE(next) << next.error();
  // The new folder's name isn't known beforehand, so it is taken from the download itself.
  kept.push_back(next->path().parent_path().filename().string());
  std::sort(kept.begin(), kept.end());
  // Equal lists show both that the child's folder is gone and that nothing else is.
  EXPECT_EQ(names_in(parent_.path()), kept);
  // The link's own survival is not enough: clearing must not have gone through it either.
  EXPECT_TRUE(fs::exists(outside.path() / "keep"));
  EXPECT_TRUE(fs::exists(parent_.path() / "other" / "keep"));
}

TEST_F(PrivateDownloadTest, NoDescriptorOfOursReachesTheProgramWithOrWithoutCloseRange) {
  swap = [](const fs::path&) {};
  const std::string installer = read_file(TEST_INSTALLER).value();
  // Left open without close-on-exec, as a library might.
  const int leaked[] = {::open("/dev/null", O_RDONLY), ::open("/dev/null", O_RDONLY), ::dup(0)};
  // The leaked descriptors stay open through both rounds, so the two ways of closing meet the same
  // ones.
  for (const bool fails : {false, true}) {
    close_range_fails = fails;
    // New in each round, so that the wait below can't be satisfied by the mark of the round
    // before.
    const TempDir marks;
    const auto mark = marks.path() / "mark";
    ::setenv("TROVIX_TEST_INSTALLER_MARK", mark.c_str(), 1);
    auto download = PrivateDownload::create(parent_.path(), "trovix-update-", "trovix-update");
    ASSERT_TRUE(download) << download.error();
    ASSERT_TRUE(download->write(installer));
    ASSERT_TRUE(download->seal());
    // Comes after write() and seal(): the program started is the file those two steps finished.
    const Status started = download->start({"check"});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_until([&] { return fs::exists(mark); }, std::chrono::minutes(2)))
        << "close_range fails: " << fails;
    // The text shows that the argument "check" arrived and that no leaked descriptor was counted.
    EXPECT_EQ(read_file(mark).value_or(""), "ran check fds=0") << "close_range fails: " << fails;
  }
  ::unsetenv("TROVIX_TEST_INSTALLER_MARK");
  for (const int fd : leaked) ::close(fd);
}

}  // namespace
}  // namespace trovix
