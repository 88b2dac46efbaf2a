// The Windows back end of the platform layer, on a real (or wine's) Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/files.h"
#include "lib/run.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/launcher.h"
#include "platform/processes.h"
#include "platform/secure_random.h"
#include "platform/threads.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;

// Binary mode hands back the bytes as they were written. A file that can't be opened gives an
// empty string, not an error, so a caller may poll for a file that doesn't exist yet.
std::string contents_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls until `done` holds; false after the time-out.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The clock is looked at only after a failed poll, so `done` runs at least once even with a
    // time-out of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(WindowsFolders, ConfigurationRoamsTheViewsCacheStaysLocalAndTempExists) {
  auto config = app_config_folder("com.trovix.test");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(config->is_absolute());
  // Only the end is compared, since the part before AppData depends on the user who runs the test.
  EXPECT_THAT(from_wide(config->wstring()), EndsWith("AppData\\Roaming\\com.trovix.test"));
  // The general lookup must come to the same folder as the Windows one above, or settings would be
  // read and written in two places.
  auto chosen = configuration_folder("com.trovix.test", "trovix");
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(*chosen, *config);

  auto local = app_local_data_folder("com.trovix.test");
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_THAT(from_wide(local->wstring()), EndsWith("AppData\\Local\\com.trovix.test"));

  auto temp = private_temp_folder("trovix");
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_TRUE(fs::is_directory(*temp));
}

TEST(WindowsProcesses, TheSnapshotFindsThisProgramByItsBaseName) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::string name = from_wide(fs::path(own).filename().wstring());
  EXPECT_THAT(running_process_names(), Contains(name));
}

TEST(WindowsLauncher, TheCommandLineGivesEveryArgumentBack) {
  // Each argument tries a different quoting rule: the empty one vanishes unless quoted, the last
  // backslash of "ends in \" would escape the closing quote unless doubled, and backslashes count
  // as escapes only in front of a quote. The last one is UTF-8 whose final character, U+1F3B9,
  // takes a surrogate pair in UTF-16.
  const std::vector<std::string> argv = {
      "C:\\Program Files\\x.exe", "plain", "two words", "", "say \"hi\"", "ends in \\", "tab\there",
      "back\\\\slashes\\\"quote", "caf\xC3\xA9 \xF0\x9F\x8E\xB9"};
  const std::wstring line = windows_command_line(argv);
  int count = 0;
  // Windows' own parser is the judge here. The array and its strings are one allocation, so they
  // are copied out before the single LocalFree.
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(from_wide(parsed[i]));
  LocalFree(parsed);
  EXPECT_THAT(back, ElementsAreArray(argv));
}

TEST(WindowsLauncher, ExplorerSelectsAFileWithItsSwitchOutsideTheQuotes) {
  // The path has a space, so ordinary quoting would wrap the whole argument, switch included; here
  // the quotes must begin after the comma.
  EXPECT_EQ(windows_command_line(show_file_command("C:\\My Presets\\drums.json")),
            L"explorer.exe /select,\"C:\\My Presets\\drums.json\"");
  EXPECT_EQ(windows_command_line(show_folder_command("C:\\My Presets")), L"explorer.exe \"C:\\My Presets\"");
}

TEST(WindowsLauncher, StartsAProgramWithItsArgumentsAndNoShell) {
  TempDir dir;
  const fs::path out = dir.path() / "arguments.txt";
  // A shell would expand, redirect or split these.
  const std::vector<std::string> args = {"%PATH%", "a & b", "> nul", "two  spaces", "caf\xC3\xA9"};
  // The child gets the output path first and is expected to write the arguments after it, one to a
  // line.
  std::vector<std::string> argv = {IDLE_PROGRAM, from_wide(out.wstring())};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_TRUE(start_detached(argv).ok());
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  // The child runs on its own after start_detached returns, so its file may be absent or half
  // written at first. Comparing the whole text waits out both states.
  EXPECT_TRUE(wait_until([&] { return contents_of(out) == expected; })) << contents_of(out);

  auto missing = start_detached({(dir.path() / "no such program.exe").string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), ::testing::StartsWith("failed to start "));
}

// Opens a file the way another program holding it would: no delete sharing, so no rename over it.
HANDLE hold(const fs::path& file) {
  // Renaming over a file needs delete access to it, which Windows refuses while a handle without
  // FILE_SHARE_DELETE is open. The caller closes the handle.
  return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsFiles, ASaveWaitsBrieflyForAnotherProgramToLetGoOfTheFile) {
  TempDir dir;
  const fs::path file = dir.path() / "mapping.json";
  ASSERT_TRUE(write_file_atomic(file, "old").ok());

  const HANDLE held = hold(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The async policy forces a real thread. A deferred task would run only at get(), after the
  // save, and the file would stay held throughout.
  auto released = std::async(std::launch::async, [held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(held);
  });
  const Status saved = write_file_atomic(file, "new");
  released.get();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(contents_of(file), "new");
  // A single entry means that no temporary file of either save is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WindowsFiles, ASaveOverAFileHeldOpenFailsAndKeepsTheOldOne) {
  TempDir dir;
  const fs::path file = dir.path() / "mapping.json";
  ASSERT_TRUE(write_file_atomic(file, "old").ok());
  const HANDLE held = hold(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle stays open for the whole call, so waiting can't help and the save has to give up.
  const Status saved = write_file_atomic(file, "new");
  CloseHandle(held);
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(contents_of(file), "old");
  // The new file was removed, not left beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WindowsFiles, NothingAtPathOnlyWhenWindowsSaysSo) {
  TempDir dir;
  EXPECT_TRUE(nothing_at_path(dir.path() / "missing.json"));
  // Windows reports a missing parent folder with a different error code from a missing file; both
  // have to count as nothing there.
  EXPECT_TRUE(nothing_at_path(dir.path() / "no folder" / "missing.json"));
  EXPECT_FALSE(nothing_at_path(dir.path()));
  // A folder already holding the name counts as existing, so creating a new file there must be
  // refused.
  EXPECT_EQ(write_new_file_flushed(dir.path(), "x"), std::errc::file_exists);
}

TEST(WindowsThreads, TheLargeStackThreadHasItsStack) {
  bool ran = false;
  // `ran` is captured by reference and read straight after the call, which relies on the call
  // returning only once the thread has finished.
  const auto error = run_on_thread_with_stack(8 * 1024 * 1024, [&] {
    // More than the default 1 MiB thread stack of Windows.
    volatile char big[4 * 1024 * 1024];
    // Both ends are touched so that the full 4 MiB must really be there; volatile keeps the
    // compiler from dropping the writes.
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
  });
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(ran);
}

TEST(WindowsRandom, FillsEveryByteFreshEachTime) {
  // Both arrays start as zeros, so a fill that did nothing would leave them equal and fail the
  // last check. The calls return an error, hence false for success.
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_FALSE(fill_secure_random(a));
  ASSERT_FALSE(fill_secure_random(b));
  EXPECT_NE(a, b);
}

TEST(WindowsErrors, AMessageNeverShowsAnInsertItCannotFill) {
  // An insert goes together with its format (%2!s!), its quotes and the spare space. %% becomes
  // one percent sign, %n a space, and %0 ends the message, dropping what follows.
  const std::pair<std::wstring_view, std::wstring_view> cases[] = {
      {L"%1 is not a valid Win32 application.", L"is not a valid Win32 application."},
      {L"The file '%1' is missing.", L"The file is missing."},
      {L"Cannot open %2!s! for %1: access denied.", L"Cannot open for: access denied."},
      {L"100%% done%0 and more", L"100% done"},
      {L"First line%nsecond line", L"First line second line"},
      {L"Fine as it is.", L"Fine as it is."},
  };
  for (const auto& [message, said] : cases) EXPECT_EQ(from_wide(without_inserts(message)), from_wide(said));
  // 193 reads "%1 is not a valid Win32 application" on Windows.
  for (unsigned long code : {193ul, 0x800700C1ul, 126ul, 2ul})
    EXPECT_THAT(windows_error_text(code), ::testing::Not(::testing::HasSubstr("%"))) << code;
}

TEST(WindowsBuild, UsageEventsNameTheSystemWindows) {
  EXPECT_EQ(configured_startup_settings().os, "windows");
}

}  // namespace
}  // namespace trovix
