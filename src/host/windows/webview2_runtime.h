#pragma once
// Finding the installed web view runtime and starting its environment, without the vendor's
// loader library: the runtime records its folder in the registry, and its library exports an
// entry point that the loader itself calls. That entry point is not a documented interface, so
// it lives here alone.

#include <filesystem>
#include <string>

#include "core/result.h"
#include "host/windows/webview2.h"

namespace trovix::webview2 {

inline constexpr char DOWNLOAD_PAGE[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct Runtime {
  std::filesystem::path library;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;
};

// The installed runtime, or what is missing: the current user's when its folder, version and
// library are good, else the machine-wide one.
Result<Runtime> find_runtime();

// Starts creating the environment; `done` is called on this thread's message loop. When the
// runtime refuses at once, `refused` (if given) gets its HRESULT.
Status create_environment(const Runtime& runtime, const std::filesystem::path& user_data_folder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done,
                          HRESULT* refused = nullptr);

}  // namespace trovix::webview2
