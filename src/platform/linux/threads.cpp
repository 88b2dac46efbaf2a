/*
 * Runs a function on a new pthread and blocks until it returns.
 */
#include "platform/threads.h"

#include <pthread.h>

namespace trovix {
namespace {

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

std::error_code run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  // The body is passed by address, not copied; the join below keeps it valid while the thread
  // runs.
  const int started = ::pthread_create(&thread, &attributes, &run_body,
                                       const_cast<std::function<void()>*>(&body));
  ::pthread_attr_destroy(&attributes);
  // pthread_create returns the error number itself, not through errno.
  if (started != 0) return {started, std::generic_category()};
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace trovix
