// Running code on a large dedicated stack, so that deep recursion in the interpreter and the
// parser has room long before their own depth limits stop it.
#pragma once

#include <cstddef>
#include <functional>

namespace marrow {

// The stack size the driver, the fuzz targets and the tests use.
inline constexpr std::size_t large_stack_bytes = std::size_t{4} << 30;

// Runs fn on a stack that holds `bytes` (reserved lazily: only the pages touched cost memory)
// and returns fn's result: on the calling thread, switched to the new stack and back (on a new
// thread instead under AddressSanitizer, or where the switch cannot be made). Under an
// address-space limit that cannot hold it, the stack is a quarter of what the limit leaves free
// (a smaller one on each failure, down to 16 MiB). If no such stack can be had, fn runs where it
// is called.
int run_on_large_stack(std::size_t bytes, const std::function<int()>& fn);

// The lowest address and the size of the stack the calling code runs on: the one
// run_on_large_stack switched to, else the thread's own. False when they cannot be told.
bool current_stack(const char*& low, std::size_t& size);

} // namespace marrow
