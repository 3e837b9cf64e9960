// arithmetic.hpp: the numbers of pure arithmetic (code::Num) and the operators on them, with the
// same results as binary_op gives for the same operands.
#pragma once

#include "interpreter/code.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/convert.hpp"

#include <cmath>
#include <cstdint>

namespace marrow {

// Pure arithmetic (code::NumFn). The operands by their shape, read in place.
[[gnu::always_inline]] inline code::Num num_of(const Value& v) {
    if (v.is(ValueKind::Number)) [[likely]]
        return code::Num::integer(v.as_number());
    if (v.is(ValueKind::Float))
        return code::Num::floating(v.as_float());
    return {};
}
[[gnu::always_inline]] inline Value boxed(code::Num n) {
    return n.kind == code::Num::Int ? Value::number(n.i) : Value::float_(n.f);
}

// + - * / %, as binary_op computes them: integers wrap, a float on either side makes both
// floats. None where binary_op would report (a division or integer modulo by zero; an
// integer division or modulo by a negative number, which has its own rule, is left to it
// too).
template <TokenKind Op>
[[gnu::always_inline]] inline code::Num num_apply(code::Num a, code::Num b) {
    if (a.kind == code::Num::Int && b.kind == code::Num::Int) [[likely]] {
        switch (Op) {
        case TokenKind::Plus:
            return code::Num::integer(wrapping_add(a.i, b.i));
        case TokenKind::Minus:
            return code::Num::integer(wrapping_sub(a.i, b.i));
        case TokenKind::Star:
            return code::Num::integer(wrapping_mul(a.i, b.i));
        case TokenKind::Percent:
            return b.i > 0 ? code::Num::integer(a.i % b.i) : code::Num{};
        default:
            return b.i > 0 ? code::Num::integer(a.i / b.i) : code::Num{};
        }
    }
    if (a.kind == code::Num::None || b.kind == code::Num::None)
        return {};
    const double x = a.as_double();
    const double y = b.as_double();
    switch (Op) {
    case TokenKind::Plus:
        return code::Num::floating(x + y);
    case TokenKind::Minus:
        return code::Num::floating(x - y);
    case TokenKind::Star:
        return code::Num::floating(x * y);
    case TokenKind::Percent:
        return code::Num::floating(std::fmod(x, y));
    default:
        return y != 0.0 ? code::Num::floating(x / y) : code::Num{};
    }
}

template <TokenKind Op, class T> [[gnu::always_inline]] inline bool compare(T a, T b) {
    switch (Op) {
    case TokenKind::Less:
        return a < b;
    case TokenKind::Greater:
        return a > b;
    case TokenKind::LessEqual:
        return a <= b;
    case TokenKind::GreaterEqual:
        return a >= b;
    case TokenKind::Equal:
        return a == b;
    default:
        return a != b;
    }
}

} // namespace marrow
