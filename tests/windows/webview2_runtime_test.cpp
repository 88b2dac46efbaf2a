// Finding the runtime through both hives of the registry, under wine: each test writes the
// runtime's entries (per user and machine-wide) for its own folders and removes them after.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "host/windows/webview2_runtime.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"

namespace trovix::webview2 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr wchar_t CLIENT_STATE[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Sets (or with nullopt, removes) the runtime's folder entry of one hive, as the runtime's
// installer writes it (the 32-bit view); the entry goes when the test ends.
class Entry {
 public:
  Entry(HKEY root, std::optional<fs::path> folder) : root_(root) {
    HKEY key;
    if (RegCreateKeyExW(root_, CLIENT_STATE, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    if (folder) {
      const std::wstring text = folder->wstring();
      RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, L"EBWebView");
    }
    RegCloseKey(key);
  }
  ~Entry() { RegDeleteKeyExW(root_, CLIENT_STATE, KEY_WOW64_32KEY, 0); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  HKEY root_;
};

// A runtime folder named after its version, with or without its library.
fs::path runtime_folder(const fs::path& under, const std::string& version, bool with_library) {
  const fs::path folder = under / version;
  fs::create_directories(folder / "EBWebView" / "x64");
  if (with_library) std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "stand-in";
  return folder;
}

TEST(WebView2Runtime, ABrokenEntryOfOneHiveNeverHidesAGoodOneOfTheOther) {
  TempDir temp;
  const fs::path good_user = runtime_folder(temp.path() / "user", "120.0.2210.91", true);
  const fs::path good_machine = runtime_folder(temp.path() / "machine", "119.0.2151.97", true);
  const fs::path without_library = runtime_folder(temp.path() / "user", "121.0.2277.83", false);
  const fs::path too_old = runtime_folder(temp.path() / "user", "85.0.564.70", true);
  const fs::path gone = temp.path() / "removed" / "120.0.2210.91";
  struct Case {
    std::string what;
    std::optional<fs::path> user, machine;
    std::optional<fs::path> found;  // the runtime found, else an error
    std::string error;
  };
  const Case cases[] = {
      {"both good: the user's", good_user, good_machine, good_user, ""},
      {"the user's alone", good_user, std::nullopt, good_user, ""},
      {"the machine's alone", std::nullopt, good_machine, good_machine, ""},
      {"the user's without its library", without_library, good_machine, good_machine, ""},
      {"the user's too old", too_old, good_machine, good_machine, ""},
      {"the user's folder removed", gone, good_machine, good_machine, ""},
      {"both broken: the user's problem", without_library, gone, std::nullopt, "is incomplete"},
      {"the user's none, the machine's broken", std::nullopt, too_old, std::nullopt, "is too old (version 85.0.564.70)"},
      {"none", std::nullopt, std::nullopt, std::nullopt, "is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry user(HKEY_CURRENT_USER, c.user);
    Entry machine(HKEY_LOCAL_MACHINE, c.machine);
    const auto runtime = find_runtime();
    if (c.found) {
      ASSERT_TRUE(runtime.ok()) << runtime.error();
      EXPECT_EQ(runtime->library, *c.found / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
      EXPECT_EQ(runtime->version, from_wide(c.found->filename().wstring()));
    } else {
      ASSERT_FALSE(runtime.ok());
      EXPECT_THAT(runtime.error(), HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace trovix::webview2
