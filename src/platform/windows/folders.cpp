#include "platform/folders.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace trovix {

namespace {

// A known folder of the user's joined with the identifier; `what` names it in the error.
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what, std::string_view identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  const std::wstring path = SUCCEEDED(result) && folder ? folder : L"";
  CoTaskMemFree(folder);
  if (path.empty())
    return make_error(std::string(what) + " is unknown: " + windows_error_text(static_cast<unsigned long>(result)));
  return std::filesystem::path(path) / to_wide(identifier);
}

}  // namespace

// The roaming application data folder joined with the identifier.
Result<std::filesystem::path> app_config_folder(std::string_view identifier) {
  return known_folder(FOLDERID_RoamingAppData, "the roaming application data folder", identifier);
}

// The local application data folder: never copied along with a roaming profile.
Result<std::filesystem::path> app_local_data_folder(std::string_view identifier) {
  return known_folder(FOLDERID_LocalAppData, "the local application data folder", identifier);
}

// The system's temp folder, which on Windows belongs to the user already.
Result<std::filesystem::path> private_temp_folder(std::string_view) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return make_error("the temp folder is unknown: " + windows_error_text(GetLastError()));
  return std::filesystem::path(std::wstring(buffer, length));
}

Result<std::filesystem::path> configuration_folder(std::string_view identifier, std::string_view name) {
  auto config = app_config_folder(identifier);
  if (config) return config;
  return private_temp_folder(name);
}

}  // namespace trovix
