#include "host/windows/webview2_runtime.h"

#include <array>
#include <cstdio>

#include "platform/windows/wide_text.h"

namespace trovix::webview2 {
namespace {

constexpr wchar_t CLIENT_STATE[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The oldest runtime with the entry point below.
constexpr std::array<unsigned, 4> OLDEST = {86, 0, 616, 0};

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(bool, int runtime_type, PCWSTR user_data_folder,
                                                      IUnknown* options,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The runtime's installer writes the 32-bit view of the registry.
std::wstring folder_value(HKEY root) {
  HKEY key;
  if (RegOpenKeyExW(root, CLIENT_STATE, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return {};
  wchar_t value[MAX_PATH * 2];
  DWORD size = sizeof value;
  const LSTATUS read = RegGetValueW(key, nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, value, &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

bool at_least_oldest(const std::string& version) {
  std::array<unsigned, 4> parts{};
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) return false;
  return parts >= OLDEST;
}

// The runtime a hive records, when its folder is there, new enough and holds the library.
Result<Runtime> runtime_in(HKEY root) {
  std::wstring folder = folder_value(root);
  if (folder.empty()) return make_error("the Microsoft Edge WebView2 Runtime is not installed");
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::filesystem::path where(folder);
  Runtime runtime{where / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", from_wide(where.filename().wstring())};
  if (!at_least_oldest(runtime.version))
    return make_error("the Microsoft Edge WebView2 Runtime in " + from_wide(where.wstring()) + " is too old (version " +
                      runtime.version + ")");
  if (GetFileAttributesW(runtime.library.c_str()) == INVALID_FILE_ATTRIBUTES)
    return make_error("the Microsoft Edge WebView2 Runtime is incomplete: " + from_wide(runtime.library.wstring()) +
                      " is missing");
  return runtime;
}

}  // namespace

// The installer (tools/release/installer.nsi) looks the same way: keep the two alike.
Result<Runtime> find_runtime() {
  auto user = runtime_in(HKEY_CURRENT_USER);
  if (user) return user;
  // A per-user entry left broken (an update that failed, a removed folder) must not hide a
  // machine-wide runtime that works.
  auto machine = runtime_in(HKEY_LOCAL_MACHINE);
  if (machine) return machine;
  // The user's own entry says more than the machine's absence.
  return folder_value(HKEY_CURRENT_USER).empty() ? machine : user;
}

Status create_environment(const Runtime& runtime, const std::filesystem::path& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done, HRESULT* refused) {
  const std::string where = from_wide(runtime.library.wstring());
  // Stays loaded for the life of the process: its objects outlive any one call.
  HMODULE library = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return make_error("cannot load " + where + ": " + windows_error_text(GetLastError()));
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) return make_error(where + " has no entry point for creating a web view");
  const std::wstring data = user_data_folder.wstring();
  const HRESULT started = create(true, 0, data.empty() ? nullptr : data.c_str(), nullptr, done);
  if (FAILED(started) && refused) *refused = started;
  if (FAILED(started))
    return make_error("the web view runtime did not start: " + windows_error_text(static_cast<unsigned long>(started)));
  return {};
}

}  // namespace trovix::webview2
