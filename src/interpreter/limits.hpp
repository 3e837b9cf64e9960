// Limits of the interpreter: what a script cannot exceed without getting an error value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marrow {

// Nested user-function calls before "Maximum call depth exceeded".
inline constexpr std::uint32_t max_call_depth = 200000;
// Stack kept free below the deepest call, for the evaluation of one call's body.
inline constexpr std::size_t stack_reserve_bytes = std::size_t{32} << 20;
// Elements of one range before "Range too large".
inline constexpr std::int64_t max_range_length = 100'000'000;
// Bytes of one string built by `+` before "String too large".
inline constexpr std::size_t max_string_bytes = std::size_t{1} << 31;

} // namespace marrow
