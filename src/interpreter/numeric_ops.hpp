// Numeric rules shared by the operators (operator_rules.hpp), match and the builtins.
#pragma once

#include "interpreter/builtins/arguments.hpp"
#include "interpreter/value.hpp"
#include "lexer/token.hpp"
#include "support/convert.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace marrow {

// Floats are equal when they differ by less than the machine epsilon (an absolute tolerance);
// with a not-a-number they are neither equal nor unequal.
inline constexpr double float_epsilon = 2.220446049250313e-16;
inline bool floats_equal(double a, double b) {
    return std::fabs(a - b) < float_epsilon;
}
inline bool floats_unequal(double a, double b) {
    return std::fabs(a - b) >= float_epsilon;
}

} // namespace marrow
