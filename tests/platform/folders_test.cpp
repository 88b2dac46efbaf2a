/*
 * Checks how the configuration, local data and private temporary folders follow from
 * XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, HOME and TMPDIR. The first tests run tables of
 * variable values through the lookups; the later ones build real folders, links and owners on disk
 * and compare the returned path and the mode bits. Variables are changed through Env, and
 * TempFallback adds a temporary folder to it, so a test sets both up before it calls the function
 * under test. The environment belongs to the whole process, so these tests must not run side by
 * side on threads.
 */
#include "platform/folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class Env {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // Only the first change of a name saves its value. A second set() would otherwise save the
    // test's own value as the old one, and the destructor would leave that behind.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // An empty optional records that the variable was absent, so the destructor unsets it
      // instead of leaving it set to "".
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Env() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Uses lstat so that a link is judged by itself and not by its target. If the path can't be read,
// the zeroed struct gives mode 0, which fails a comparison with 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(Folders, ConfigFolderFromEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;  // none: no folder
  };
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/app.id"},
      {"relative/config", "/home/u", "/home/u/.config/app.id"},  // a relative value is ignored
      {"", "/home/u", "/home/u/.config/app.id"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "relative", std::nullopt},
  };
  for (const auto& c : cases) {
    // Made anew for each row: its destructor restores both variables before the next row starts.
    Env env;
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    auto folder = app_config_folder("app.id");
    // An assertion that ends the test, because *folder below may only be read when the result
    // holds a folder.
    ASSERT_EQ(folder.ok(), c.expected.has_value()) << c.xdg.value_or("-") << " " << c.home.value_or("-");
    if (c.expected) {
      EXPECT_EQ(*folder, fs::path(*c.expected));
    }
  }
}

TEST(Folders, LocalDataFolderFromEnvironment) {
  const struct {
    std::optional<std::string> xdg, home, expected;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/app.id"},
      {"relative/data", "/home/u", "/home/u/.local/share/app.id"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    auto folder = app_local_data_folder("app.id");
    ASSERT_EQ(folder.ok(), c.expected.has_value()) << c.xdg.value_or("-");
    if (c.expected) {
      EXPECT_EQ(*folder, fs::path(*c.expected));
    }
  }
}

TEST(Folders, ConfigurationFolderFallsBackToPrivateTemp) {
  TempDir runtime;
  Env env;
  // With both variables gone there is no configuration folder to find, which leaves the private
  // temporary folder as the answer.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  auto folder = configuration_folder("app.id", "app");
  ASSERT_TRUE(folder.ok());
  // The runtime folder comes back as it is, with neither "app.id" nor "app" added beneath it.
  EXPECT_EQ(*folder, runtime.path());
}

// No runtime folder, and a temporary folder of the test's own.
struct TempFallback {
  // The order of the members matters: per_user is built from temp, and env, destroyed before temp,
  // puts TMPDIR back while the folder still exists.
  TempDir temp;
  Env env;
  // For effective user 1000 this is "app-1000" inside the temporary folder.
  fs::path per_user = temp.path() / ("app-" + std::to_string(::geteuid()));
  TempFallback() {
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("TMPDIR", temp.path().string());
  }
};

TEST(Folders, PrivateTempFolderIsOursAndClosed) {
  TempFallback fallback;
  const fs::path expected = fallback.per_user;

  auto made = private_temp_folder("app");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, expected);
  EXPECT_EQ(mode_of(expected), 0700u);

  // Our own folder left open to others is closed again and reused.
  ::chmod(expected.c_str(), 0777);
  auto again = private_temp_folder("app");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, expected);
  EXPECT_EQ(mode_of(expected), 0700u);
}

TEST(Folders, PrivateTempFolderNeverUsesAForeignName) {
  TempFallback fallback;
  const fs::path name = fallback.per_user;
  TempDir elsewhere;
  // Planted by someone else: a link to another folder.
  fs::create_directory_symlink(elsewhere.path(), name);

  auto folder = private_temp_folder("app");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_NE(*folder, name);
  EXPECT_EQ(folder->parent_path(), fallback.temp.path());
  // The taken name is kept as a prefix: with "app-1000" occupied, the new folder beside it is
  // called "app-1000-" and something more.
  EXPECT_TRUE(folder->filename().string().starts_with(name.filename().string() + "-"));
  EXPECT_EQ(mode_of(*folder), 0700u);
  // The link is neither removed nor replaced; the function only steps aside.
  EXPECT_TRUE(fs::is_symlink(name));

  if (::geteuid() == 0) {
    // A real folder owned by another user.
    fs::remove(name);
    // This time the name is a real folder and no link, so only its owner can rule it out.
    fs::create_directory(name);
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    auto other = private_temp_folder("app");
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, name);
  }
}

TEST(Folders, ARuntimeFolderOthersCouldEnterOrReplaceIsPassedOver) {
  TempFallback fallback;
  TempDir runtimes;
  const fs::path real = runtimes.path() / "real";
  // Shared by the first four rows, each of which sets the mode it needs.
  fs::create_directory(real);
  struct Case {
    const char* what;
    // Runs when its row is reached, not when the table is built; otherwise the rows sharing `real`
    // would all see the mode set last.
    std::function<fs::path()> make;
    bool taken;
  };
  const Case cases[] = {
      {"ours, closed", [&] { ::chmod(real.c_str(), 0700); return real; }, true},
      {"ours, open to all", [&] { ::chmod(real.c_str(), 0777); return real; }, false},
      {"ours, open to the group", [&] { ::chmod(real.c_str(), 0750); return real; }, false},
      {"a link to ours", [&] {
         ::chmod(real.c_str(), 0700);
         // The target was closed to 0700 just before, so being a link is the only ground for
         // passing it over.
         fs::create_directory_symlink(real, runtimes.path() / "link");
         return runtimes.path() / "link";
       }, false},
      {"another user's", [&] {
         // An empty path tells the loop to skip this row.
         if (::geteuid() != 0) return fs::path();
         fs::create_directory(runtimes.path() / "theirs");
         ::chmod((runtimes.path() / "theirs").c_str(), 0700);
         EXPECT_EQ(::chown((runtimes.path() / "theirs").c_str(), 65534, 65534), 0);
         return runtimes.path() / "theirs";
       }, false},
  };
  for (const auto& c : cases) {
    const fs::path runtime = c.make();
    if (runtime.empty()) continue;  // only root can give a folder away
    fallback.env.set("XDG_RUNTIME_DIR", runtime.string());
    auto folder = private_temp_folder("app");
    ASSERT_TRUE(folder.ok()) << c.what << ": " << folder.error();
    // Every row passed over expects the same per-user folder, so the later ones also check that it
    // is reused.
    EXPECT_EQ(*folder, c.taken ? runtime : fallback.per_user) << c.what;
    // Leaves out the link row, whose path differs from `real`. For the other two, 0777 & 077 is
    // 077 and 0750 & 077 is 050; a result of 0 would mean that the folder had been closed.
    if (runtime == real && !c.taken) {
      EXPECT_NE(mode_of(real) & 077, 0u) << c.what << ": passed over, never changed";
    }
  }
}

}  // namespace
}  // namespace trovix
