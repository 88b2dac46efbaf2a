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

}  // namespace

Result<Runtime> find_runtime() {
  std::wstring folder = folder_value(HKEY_CURRENT_USER);
  if (folder.empty()) folder = folder_value(HKEY_LOCAL_MACHINE);
  if (folder.empty()) return make_error("the Microsoft Edge WebView2 Runtime is not installed");
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::filesystem::path root(folder);
  Runtime runtime{root / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", from_wide(root.filename().wstring())};
  if (!at_least_oldest(runtime.version))
    return make_error("the Microsoft Edge WebView2 Runtime in " + from_wide(root.wstring()) + " is too old (version " +
                      runtime.version + ")");
  if (GetFileAttributesW(runtime.library.c_str()) == INVALID_FILE_ATTRIBUTES)
    return make_error("the Microsoft Edge WebView2 Runtime is incomplete: " + from_wide(runtime.library.wstring()) +
                      " is missing");
  return runtime;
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
