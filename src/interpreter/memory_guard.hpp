// The one place the interpreter turns memory it cannot get into a value. Memory runs out as
// std::bad_alloc, or as std::length_error for a size past what a container can hold; an
// operation that allocates only for its own result (a builtin, a string join, a range, a push)
// runs under this guard, so what it held is freed on the way out and the script goes on with the
// error value "Out of memory". The interpreter's own bookkeeping does not: there memory that
// runs out ends the process (support/output.hpp).
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

namespace marrow {

// Runs `work` and gives its result; when it runs out of memory, gives `on_out_of_memory()`.
template <class Work, class OnOutOfMemory>
[[gnu::always_inline]] inline auto guard_memory(Work&& work, OnOutOfMemory&& on_out_of_memory)
    -> decltype(std::forward<Work>(work)()) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        return std::forward<OnOutOfMemory>(on_out_of_memory)();
    } catch (const std::length_error&) {
        return std::forward<OnOutOfMemory>(on_out_of_memory)();
    }
}

} // namespace marrow
