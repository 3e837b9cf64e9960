// Numeric rules shared by the evaluator's fast path, binary_op and match.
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

// The four orderings, for integers and floats alike (false with a not-a-number). Null for every
// other operator.
template <class T> [[gnu::always_inline]] inline Value ordering_op(T a, TokenKind op, T b) {
    switch (op) {
    case TokenKind::Less:
        return Value::boolean(a < b);
    case TokenKind::Greater:
        return Value::boolean(a > b);
    case TokenKind::LessEqual:
        return Value::boolean(a <= b);
    case TokenKind::GreaterEqual:
        return Value::boolean(a >= b);
    default:
        return Value();
    }
}

// + - * wrap; comparisons give booleans. Null for every other operator (these never give null).
[[gnu::always_inline]] inline Value total_integer_op(std::int64_t a, TokenKind op, std::int64_t b) {
    switch (op) {
    case TokenKind::Plus:
        return Value::number(wrapping_add(a, b));
    case TokenKind::Minus:
        return Value::number(wrapping_sub(a, b));
    case TokenKind::Star:
        return Value::number(wrapping_mul(a, b));
    case TokenKind::Equal:
        return Value::boolean(a == b);
    case TokenKind::NotEqual:
        return Value::boolean(a != b);
    default:
        return ordering_op(a, op, b);
    }
}

} // namespace marrow
