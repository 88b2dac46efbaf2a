#pragma once
// minisign key pairs made at test time with the minisign tool, and signatures in the form
// the update feed carries them (base64 of the whole key or signature file).

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "support/unix_program.h"
#else
#include "support/child_process.h"
#endif

namespace trovix {

// Runs the minisign tool with these arguments, quietly; true when it exited with 0.
inline bool run_minisign(std::vector<std::string> argv) {
#ifdef _WIN32
  argv.insert(argv.begin(), "/usr/bin/minisign");
  return run_unix_program(argv);
#else
  argv.insert(argv.begin(), "minisign");
  ChildProcess minisign(argv, ChildOptions().in(Redirect::null()).out(Redirect::null()).err(Redirect::null()));
  const auto exit = minisign.wait_for(std::chrono::minutes(2));
  return exit && exit->success();
#endif
}

// A path as the minisign tool takes it.
inline std::string tool_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return unix_path(path);
#else
  return path.string();
#endif
}

inline void start_sodium() { ASSERT_GE(sodium_init(), 0); }

inline std::string base64(std::string_view bytes) {
  start_sodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

inline std::string unbase64(std::string_view text) {
  start_sodium();
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

class SigningKey {
 public:
  SigningKey() {
    const bool made = run_minisign({"-G", "-W", "-p", tool_path(pub()), "-s", tool_path(secret())});
    EXPECT_TRUE(made) << "minisign could not make a key pair";
    // Marked as a test key, as a release configure recognises it.
    const std::string text = read_file(pub()).value_or("");
    public_key_ = base64("untrusted comment: trovix test key" + text.substr(text.find('\n')));
  }

  // The key as the build is given it.
  const std::string& public_key() const { return public_key_; }

  // The feed's signature of `file`: prehashed, or legacy when `legacy`.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& comment = "timestamp:1 file:update") const {
    const auto signature = dir_.path() / "out.minisig";
    std::vector<std::string> argv{"-S", "-s", tool_path(secret()), "-m", tool_path(file),
                                  "-x", tool_path(signature), "-t", comment};
    if (legacy) argv.push_back("-l");
    EXPECT_TRUE(run_minisign(argv)) << "minisign could not sign " << file;
    return base64(read_file(signature).value_or(""));
  }

  std::string sign_text(std::string_view contents, bool legacy = false,
                        const std::string& comment = "timestamp:1 file:update") const {
    const auto file = dir_.path() / "message";
    EXPECT_TRUE(write_file_atomic(file, contents));
    return sign(file, legacy, comment);
  }

  // A release's signature of `contents`: its trusted comment names the version and platform.
  std::string sign_release(std::string_view contents, const std::string& version,
                           const std::string& platform = "linux-x86_64", bool legacy = false) const {
    return sign_text(contents, legacy, release_comment(version, platform));
  }
  static std::string release_comment(const std::string& version, const std::string& platform = "linux-x86_64") {
    return "timestamp:1 file:trovix-setup.exe version:" + version + " platform:" + platform;
  }

 private:
  std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
  std::filesystem::path secret() const { return dir_.path() / "key.sec"; }
  TempDir dir_;
  std::string public_key_;
};

}  // namespace trovix
