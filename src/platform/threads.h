#pragma once
// Threads that the standard library cannot make.

#include <cstddef>
#include <functional>
#include <system_error>

namespace trovix {

// Runs `body` on a new thread whose stack is `stack_size` bytes and waits for it to end.
// Returns the system's error when the thread cannot be started (`body` then never runs).
// `body` must not throw.
std::error_code run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& body);

}  // namespace trovix
