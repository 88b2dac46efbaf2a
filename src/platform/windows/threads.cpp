/*
 * Runs a function on a new thread with a chosen stack size and blocks until it returns.
 */
#include "platform/threads.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace trovix {
namespace {

DWORD WINAPI run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return 0;
}

}  // namespace

// The thread gets the address of body, not a copy; the endless wait below keeps the caller's
// reference valid until the thread has ended.
std::error_code run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& body) {
  // Without the reservation flag, stack_size would set only the memory committed at the start, not
  // the limit the stack can grow to.
  const HANDLE thread = CreateThread(nullptr, stack_size, &run_body, const_cast<std::function<void()>*>(&body),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return {static_cast<int>(GetLastError()), std::system_category()};
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace trovix
