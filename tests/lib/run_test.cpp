// The application context is built on a thread with an 8 MiB stack; what stops it ends the
// process with exit code 101.

#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/run.h"

namespace trovix {
namespace {

std::size_t own_stack_size() {
  pthread_attr_t attributes;
  ::pthread_getattr_np(::pthread_self(), &attributes);
  std::size_t size = 0;
  ::pthread_attr_getstacksize(&attributes, &size);
  ::pthread_attr_destroy(&attributes);
  return size;
}

// Leaves no room in the address space for another 8 MiB stack.
void limit_address_space() {
  std::ifstream status("/proc/self/status");
  long kib = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) kib = std::stol(line.substr(7));
  const rlim_t limit = static_cast<rlim_t>(kib + 2048) * 1024;
  const rlimit value{limit, limit};
  ::setrlimit(RLIMIT_AS, &value);
}

TEST(Run, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  const HostSettings context = build_on_large_stack([&] {
    stack = own_stack_size();
    HostSettings s;
    s.page_host = "built";
    return s;
  });
  EXPECT_EQ(context.page_host, "built");
  EXPECT_GE(stack, CONTEXT_STACK_SIZE);
}

TEST(Run, WhatStopsTheContextEndsTheProcessWithCode101) {
  // A forked child would find the stacks of the parent's other threads in glibc's cache.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        limit_address_space();
        build_on_large_stack([] { return HostSettings{}; });
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+");
  EXPECT_EXIT(build_on_large_stack([]() -> HostSettings { throw std::runtime_error("no page"); }),
              ::testing::ExitedWithCode(101), "building the application context failed: no page\n$");
}

TEST(Run, UsageEventsNameTheSystemLinux) { EXPECT_EQ(configured_startup_settings().os, "linux"); }

}  // namespace
}  // namespace trovix
