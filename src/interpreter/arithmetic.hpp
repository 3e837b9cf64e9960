// arithmetic.hpp: the numbers of pure arithmetic (code::Num) and the operators' rules
// (operator_rules.hpp) applied to them.
#pragma once

#include "interpreter/code.hpp"
#include "interpreter/operator_rules.hpp"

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

// + - * / % of two numbers by the operators' rules; None where the general path would report
// (a division or an integer modulo by zero).
template <TokenKind Op>
[[gnu::always_inline]] inline code::Num num_apply(code::Num a, code::Num b) {
    static_assert(Op == TokenKind::Plus || Op == TokenKind::Minus || Op == TokenKind::Star ||
                  Op == TokenKind::Slash || Op == TokenKind::Percent);
    NumResult r;
    if (a.kind == code::Num::Int && b.kind == code::Num::Int) [[likely]] {
        r = integer_rule<Op>(a.i, b.i);
    } else {
        if (a.kind == code::Num::None || b.kind == code::Num::None)
            return {};
        r = float_rule<Op>(a.as_double(), b.as_double());
    }
    if (r.kind == NumResult::Int)
        return code::Num::integer(r.i);
    if (r.kind == NumResult::Float)
        return code::Num::floating(r.f);
    return {};
}

// A comparison of two integers or two floats by the operators' rules.
template <TokenKind Op> [[gnu::always_inline]] inline bool compare(std::int64_t a, std::int64_t b) {
    static_assert(is_comparison_op<Op>);
    return integer_rule<Op>(a, b).b;
}
template <TokenKind Op> [[gnu::always_inline]] inline bool compare(double a, double b) {
    static_assert(is_comparison_op<Op>);
    return float_rule<Op>(a, b).b;
}

} // namespace marrow
