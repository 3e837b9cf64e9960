// Running code on a large dedicated stack, so that deep recursion in the interpreter and the
// parser has room long before their own depth limits stop it.
#pragma once

#include <cstddef>
#include <functional>

namespace marrow {

// The stack size the driver, the fuzz targets and the tests use.
inline constexpr std::size_t large_stack_bytes = std::size_t{4} << 30;

// Runs fn on a new thread whose stack holds `bytes` (reserved lazily: only the pages touched cost
// memory), waits for it and returns fn's result. Under an address-space limit that cannot hold
// it, the stack is a quarter of what the limit leaves free (a smaller one on each failure, down to
// 16 MiB). If no such thread can be made, fn runs on the calling thread.
int run_on_large_stack(std::size_t bytes, const std::function<int()>& fn);

} // namespace marrow
