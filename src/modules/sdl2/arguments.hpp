// The argument conventions of the sdl2. functions: the count first, then each argument must be a
// number; a Float is truncated toward zero and saturated, and coordinates keep their low 32 bits.
#pragma once

#include "interpreter/builtins/arguments.hpp"
#include "interpreter/value.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace marrow::sdl2 {

// The first n arguments as integers, or the Error value naming what is wrong.
template <std::size_t N> struct Numbers {
    std::array<std::int64_t, N> v{};
    Value error;
    bool ok() const { return !error.is_error(); }
};

Value count_error(std::string_view function, std::size_t n);
Value number_error(std::string_view function, std::size_t i);

template <std::size_t N> Numbers<N> numbers(std::string_view function, std::span<Value> args) {
    Numbers<N> out;
    if (args.size() < N) {
        out.error = count_error(function, N);
        return out;
    }
    for (std::size_t i = 0; i < N; ++i) {
        std::optional<std::int64_t> n = integer_of(args[i]);
        if (!n) {
            out.error = number_error(function, i + 1);
            return out;
        }
        out.v[i] = *n;
    }
    return out;
}

} // namespace marrow::sdl2
