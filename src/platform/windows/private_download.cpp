#include "platform/private_download.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/secure_random.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace trovix {

struct PrivateDownload::State {
  std::filesystem::path folder, file;
  HANDLE writer = INVALID_HANDLE_VALUE, reader = INVALID_HANDLE_VALUE;

  ~State() {
    for (HANDLE h : {writer, reader})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Fails while the started installer runs from it; the next download removes it then.
    if (!file.empty()) DeleteFileW(file.c_str());
    if (!folder.empty()) RemoveDirectoryW(folder.c_str());
  }
};

namespace {

Error system_error(const std::string& what) { return make_error(what + ": " + windows_error_text(GetLastError())); }

std::string random_suffix() {
  std::uint8_t bytes[8] = {};
  (void)fill_secure_random(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

}  // namespace

PrivateDownload::PrivateDownload(std::unique_ptr<State> state) : state_(std::move(state)) {}
PrivateDownload::~PrivateDownload() = default;

Result<PrivateDownload> PrivateDownload::create(const std::filesystem::path& parent, std::string_view prefix,
                                                std::string_view name) {
  // What earlier downloads left behind (their installers ran from them) goes first.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) {
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }

  auto state = std::make_unique<State>();
  for (int attempt = 0; attempt < 10 && state->folder.empty(); ++attempt) {
    const auto folder = parent / (std::string(prefix) + random_suffix());
    if (CreateDirectoryW(folder.c_str(), nullptr)) state->folder = folder;
  }
  if (state->folder.empty()) return system_error("cannot create a private folder in " + from_wide(parent.wstring()));
  // Windows starts only a file named as a program.
  std::string file_name(name);
  if (!file_name.ends_with(".exe")) file_name += ".exe";
  state->file = state->folder / to_wide(file_name);
  // Readers are let in (the program's loader is one), writers and deleters are not.
  state->writer = CreateFileW(state->file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state->writer == INVALID_HANDLE_VALUE) {
    auto error = system_error("cannot create " + from_wide(state->file.wstring()));
    state->file.clear();
    return error;
  }
  return PrivateDownload(std::move(state));
}

Status PrivateDownload::write(std::string_view data) {
  if (state_->writer == INVALID_HANDLE_VALUE) return make_error("the download is sealed");
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
    if (!WriteFile(state_->writer, data.data(), size, &written, nullptr) || written == 0)
      return system_error("cannot write " + from_wide(state_->file.wstring()));
    data.remove_prefix(written);
  }
  return {};
}

Status PrivateDownload::seal() {
  if (state_->writer == INVALID_HANDLE_VALUE) return make_error("the download is sealed");
  // A program cannot start while a handle may write to it: the writer goes, and the reader
  // that takes its place lets nobody write, rename or delete it. What changed in between
  // shows in the caller's second reading.
  CloseHandle(std::exchange(state_->writer, INVALID_HANDLE_VALUE));
  state_->reader = CreateFileW(state_->file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (state_->reader == INVALID_HANDLE_VALUE) return system_error("cannot reopen " + from_wide(state_->file.wstring()));
  return {};
}

Status PrivateDownload::read(const std::function<void(std::string_view)>& piece) {
  if (state_->reader == INVALID_HANDLE_VALUE) return make_error("the download is not sealed");
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(state_->reader, start, nullptr, FILE_BEGIN))
    return system_error("cannot read " + from_wide(state_->file.wstring()));
  static thread_local char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(state_->reader, buffer, sizeof buffer, &got, nullptr))
      return system_error("cannot read " + from_wide(state_->file.wstring()));
    if (got == 0) return {};
    piece({buffer, got});
  }
}

Status PrivateDownload::start(const std::vector<std::string>& arguments) {
  if (state_->reader == INVALID_HANDLE_VALUE) return make_error("the download is not sealed");
  std::vector<std::string> argv{from_wide(state_->file.wstring())};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::wstring line = windows_command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The application name is the file itself: no search; no handle is inherited.
  if (!CreateProcessW(state_->file.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process))
    return system_error("cannot start " + argv[0]);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

const std::filesystem::path& PrivateDownload::path() const { return state_->file; }

// NSIS reads /S itself; /update asks the installer to start the program again.
std::vector<std::string> update_installer_arguments() { return {"/S", "/update"}; }

}  // namespace trovix
