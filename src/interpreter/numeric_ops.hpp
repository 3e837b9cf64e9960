// Numeric rules shared by the operators (operator_rules.hpp), match and the builtins.
#pragma once

#include "interpreter/value.hpp"
#include "lexer/token.hpp"
#include "support/convert.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace marrow {

// The integer an argument stands for: a Number as it is, a Float truncated toward zero and
// saturated (NaN gives 0); other kinds have none.
inline std::optional<std::int64_t> integer_of(const Value& value) {
    if (value.is(ValueKind::Number))
        return value.as_number();
    if (value.is(ValueKind::Float))
        return saturating_int(value.as_float());
    return std::nullopt;
}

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
