#include "platform/private_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/private_download_seam.h"
#include "platform/linux/spawn.h"

namespace trovix {

void (*private_download_after_mkdtemp)(const std::filesystem::path& folder) = nullptr;

struct PrivateDownload::State {
  std::filesystem::path folder, file;
  int folder_fd = -1, writer = -1, reader = -1;
  bool started = false;

  ~State() {
    for (int fd : {writer, reader})
      if (fd >= 0) ::close(fd);
    // A started program keeps its file open: removing the name leaves it running.
    if (folder_fd >= 0) {
      ::unlinkat(folder_fd, file.filename().c_str(), 0);
      ::close(folder_fd);
    }
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

namespace {

Error system_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

// Removes the folders "<prefix>..." of this user in `parent` that earlier downloads left (a
// program that ends with _Exit runs no destructor). Only their plain entries go, through the
// opened folder: nothing is followed out of it.
void sweep_leftovers(const std::filesystem::path& parent, std::string_view prefix) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  DIR* listing = ::fdopendir(::dup(parent_fd));
  if (!listing) {
    ::close(parent_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
  ::closedir(listing);

  for (const auto& name : names) {
    const int folder = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat info {};
    DIR* inside = ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() ? ::fdopendir(::dup(folder)) : nullptr;
    if (inside) {
      while (const dirent* entry = ::readdir(inside))
        if (entry->d_type != DT_DIR) ::unlinkat(folder, entry->d_name, 0);
      ::closedir(inside);
      ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(folder);
  }
  ::close(parent_fd);
}

}  // namespace

PrivateDownload::PrivateDownload(std::unique_ptr<State> state) : state_(std::move(state)) {}
PrivateDownload::~PrivateDownload() = default;

Result<PrivateDownload> PrivateDownload::create(const std::filesystem::path& parent, std::string_view prefix,
                                                std::string_view name) {
  sweep_leftovers(parent, prefix);
  auto state = std::make_unique<State>();
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes a new folder of mode 0700, never one that was there.
  if (!::mkdtemp(pattern.data())) return system_error("cannot create a private folder in " + parent.string());
  struct stat created {};
  if (::lstat(pattern.c_str(), &created) != 0) {
    auto error = system_error("cannot find " + pattern);
    ::rmdir(pattern.c_str());
    return error;
  }
  if (private_download_after_mkdtemp) private_download_after_mkdtemp(pattern);
  // Whoever may write the parent can put a folder of theirs under the new name: what is opened
  // must be the folder made here, still ours and closed to everyone else.
  const int folder_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return system_error("cannot open " + pattern);
  struct stat opened {};
  if (::fstat(folder_fd, &opened) != 0 || opened.st_dev != created.st_dev || opened.st_ino != created.st_ino ||
      opened.st_uid != ::geteuid() || (opened.st_mode & 07777) != 0700) {
    ::close(folder_fd);
    return make_error(pattern + " was replaced by another folder after it was made");
  }
  state->folder = pattern;
  state->folder_fd = folder_fd;
  state->file = state->folder / std::string(name);
  state->writer = ::openat(state->folder_fd, std::string(name).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (state->writer < 0 || ::fchmod(state->writer, 0700) != 0)
    return system_error("cannot create " + state->file.string());
  return PrivateDownload(std::move(state));
}

Status PrivateDownload::write(std::string_view data) {
  if (state_->writer < 0) return make_error("the download is sealed");
  while (!data.empty()) {
    const ssize_t written = ::write(state_->writer, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return system_error("cannot write " + state_->file.string());
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status PrivateDownload::seal() {
  if (state_->writer < 0) return make_error("the download is sealed");
  // The reader is the same file as the writer (checked), held from here to the start.
  state_->reader = ::openat(state_->folder_fd, state_->file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (state_->reader < 0) return system_error("cannot reopen " + state_->file.string());
  struct stat written {}, reading {};
  if (::fstat(state_->writer, &written) != 0 || ::fstat(state_->reader, &reading) != 0 ||
      written.st_dev != reading.st_dev || written.st_ino != reading.st_ino)
    return make_error(state_->file.string() + " was replaced while it was written");
  // No descriptor may write to a program that is about to run (exec refuses it).
  const int writer = std::exchange(state_->writer, -1);
  if (::close(writer) != 0) return system_error("cannot write " + state_->file.string());
  return {};
}

Status PrivateDownload::read(const std::function<void(std::string_view)>& piece) {
  if (state_->reader < 0) return make_error("the download is not sealed");
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(state_->reader, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read " + state_->file.string());
    if (got == 0) return {};
    piece({buffer, static_cast<std::size_t>(got)});
    at += got;
  }
}

Status PrivateDownload::start(const std::vector<std::string>& arguments) {
  if (state_->reader < 0) return make_error("the download is not sealed");
  std::vector<std::string> argv{state_->file.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  return spawn_detached(argv[0], args.data(), state_->reader);
}

const std::filesystem::path& PrivateDownload::path() const { return state_->file; }

std::vector<std::string> update_installer_arguments() { return {}; }

}  // namespace trovix
