#include "platform/folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace trovix {
namespace {

// An environment folder counts only when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// A real folder (not a link) owned by us; one that others could enter is closed first.
bool make_private_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return (info.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// The runtime folder is the session's: taken only when it passes the same test, never changed.
bool is_private_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> app_config_folder(std::string_view identifier) {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config / identifier;
  if (auto home = absolute_env("HOME")) return *home / ".config" / identifier;
  return make_error("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

Result<std::filesystem::path> app_local_data_folder(std::string_view identifier) {
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data / identifier;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / identifier;
  return make_error("neither XDG_DATA_HOME nor HOME names an absolute folder");
}

Result<std::filesystem::path> private_temp_folder(std::string_view name) {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_private_folder(*runtime)) return *runtime;

  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return make_error("no temporary folder: " + ec.message());

  const std::string base = std::string(name) + "-" + std::to_string(::geteuid());
  const auto shared_name = temp / base;
  // mkdir fails on an existing name, so the check below decides whether it is ours.
  if (::mkdir(shared_name.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error("cannot create " + shared_name.string() + ": " + std::strerror(errno));
  if (make_private_folder(shared_name)) return shared_name;

  std::string pattern = (temp / (base + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return make_error("cannot create a private folder in " + temp.string() + ": " + std::strerror(errno));
  return std::filesystem::path(pattern);
}

Result<std::filesystem::path> configuration_folder(std::string_view identifier, std::string_view name) {
  auto config = app_config_folder(identifier);
  if (config) return config;
  return private_temp_folder(name);
}

}  // namespace trovix
