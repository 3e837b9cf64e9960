// operator_rules.hpp: what each binary operator gives for two integers and for two floats, defined
// once. binary_op (operators.cpp) and every fast path (pure arithmetic, the inline tests of `if`
// and `while`, chains, compound assignment) compute through these, so they cannot disagree. A
// rule either gives its number or boolean, or names the report the general path makes; a fast
// path that meets a report leaves the operands to binary_op, which makes it.
#pragma once

#include "interpreter/numeric_ops.hpp"
#include "interpreter/value.hpp"
#include "lexer/token.hpp"
#include "support/convert.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace marrow {

struct NumResult {
    enum Kind : std::uint8_t { Int, Float, Bool, DivisionByZero, ModuloByZero, Unsupported };
    Kind kind = Unsupported;
    union {
        std::int64_t i = 0;
        double f;
        bool b;
    };

    static NumResult integer(std::int64_t value) {
        NumResult r;
        r.kind = Int;
        r.i = value;
        return r;
    }
    static NumResult floating(double value) {
        NumResult r;
        r.kind = Float;
        r.f = value;
        return r;
    }
    static NumResult boolean(bool value) {
        NumResult r;
        r.kind = Bool;
        r.b = value;
        return r;
    }
    static NumResult fails(Kind why) {
        NumResult r;
        r.kind = why;
        return r;
    }
    bool ok() const { return kind <= Bool; }
    // The value of a result that is ok().
    Value value() const {
        return kind == Int     ? Value::number(i)
               : kind == Float ? Value::float_(f)
                               : Value::boolean(b);
    }
};

// Repeated squaring with wrapping multiplication; the exponent is the low 32 bits, unsigned.
inline std::int64_t wrapping_pow(std::int64_t base, std::int64_t exponent) {
    auto e = static_cast<std::uint32_t>(static_cast<std::uint64_t>(exponent));
    std::int64_t result = 1;
    while (e != 0) {
        if (e & 1U)
            result = wrapping_mul(result, base);
        base = wrapping_mul(base, base);
        e >>= 1U;
    }
    return result;
}

template <TokenKind Op>
constexpr bool is_comparison_op =
    Op == TokenKind::Equal || Op == TokenKind::NotEqual || Op == TokenKind::Less ||
    Op == TokenKind::Greater || Op == TokenKind::LessEqual || Op == TokenKind::GreaterEqual;

// + - * and ** wrap; / and % truncate toward zero, INT64_MIN / -1 wraps to itself and
// INT64_MIN % -1 is 0 (both trap in C++); comparisons give booleans; `and` and `or` do not apply.
template <TokenKind Op>
[[gnu::always_inline]] inline NumResult integer_rule(std::int64_t a, std::int64_t b) {
    if constexpr (Op == TokenKind::Plus) {
        return NumResult::integer(wrapping_add(a, b));
    } else if constexpr (Op == TokenKind::Minus) {
        return NumResult::integer(wrapping_sub(a, b));
    } else if constexpr (Op == TokenKind::Star) {
        return NumResult::integer(wrapping_mul(a, b));
    } else if constexpr (Op == TokenKind::Slash) {
        if (b > 0) [[likely]]
            return NumResult::integer(a / b);
        if (b == 0)
            return NumResult::fails(NumResult::DivisionByZero);
        return NumResult::integer(b == -1 ? wrapping_neg(a) : a / b);
    } else if constexpr (Op == TokenKind::Percent) {
        if (b > 0) [[likely]]
            return NumResult::integer(a % b);
        if (b == 0)
            return NumResult::fails(NumResult::ModuloByZero);
        return NumResult::integer(b == -1 ? 0 : a % b);
    } else if constexpr (Op == TokenKind::Power) {
        return NumResult::integer(wrapping_pow(a, b));
    } else if constexpr (Op == TokenKind::Equal) {
        return NumResult::boolean(a == b);
    } else if constexpr (Op == TokenKind::NotEqual) {
        return NumResult::boolean(a != b);
    } else if constexpr (Op == TokenKind::Less) {
        return NumResult::boolean(a < b);
    } else if constexpr (Op == TokenKind::Greater) {
        return NumResult::boolean(a > b);
    } else if constexpr (Op == TokenKind::LessEqual) {
        return NumResult::boolean(a <= b);
    } else if constexpr (Op == TokenKind::GreaterEqual) {
        return NumResult::boolean(a >= b);
    } else {
        static_assert(Op == TokenKind::And || Op == TokenKind::Or, "not a binary operator");
        return NumResult::fails(NumResult::Unsupported);
    }
}

// IEEE arithmetic, but a division by zero reports (a float modulo by zero is NaN); equality holds
// within the tolerance of floats_equal; `and` and `or` do not apply.
template <TokenKind Op> [[gnu::always_inline]] inline NumResult float_rule(double a, double b) {
    if constexpr (Op == TokenKind::Plus) {
        return NumResult::floating(a + b);
    } else if constexpr (Op == TokenKind::Minus) {
        return NumResult::floating(a - b);
    } else if constexpr (Op == TokenKind::Star) {
        return NumResult::floating(a * b);
    } else if constexpr (Op == TokenKind::Slash) {
        if (b == 0.0) [[unlikely]]
            return NumResult::fails(NumResult::DivisionByZero);
        return NumResult::floating(a / b);
    } else if constexpr (Op == TokenKind::Percent) {
        return NumResult::floating(std::fmod(a, b));
    } else if constexpr (Op == TokenKind::Power) {
        return NumResult::floating(std::pow(a, b));
    } else if constexpr (Op == TokenKind::Equal) {
        return NumResult::boolean(floats_equal(a, b));
    } else if constexpr (Op == TokenKind::NotEqual) {
        return NumResult::boolean(floats_unequal(a, b));
    } else if constexpr (Op == TokenKind::Less) {
        return NumResult::boolean(a < b);
    } else if constexpr (Op == TokenKind::Greater) {
        return NumResult::boolean(a > b);
    } else if constexpr (Op == TokenKind::LessEqual) {
        return NumResult::boolean(a <= b);
    } else if constexpr (Op == TokenKind::GreaterEqual) {
        return NumResult::boolean(a >= b);
    } else {
        static_assert(Op == TokenKind::And || Op == TokenKind::Or, "not a binary operator");
        return NumResult::fails(NumResult::Unsupported);
    }
}

// Calls make.template operator()<Op>() for the binary operator op. Asserts that op is one; in a
// build without assertions another token is treated as `and`, which no rule applies to numbers.
template <class Make> [[gnu::always_inline]] inline auto with_binary_op(TokenKind op, Make make) {
    switch (op) {
    case TokenKind::Plus:
        return make.template operator()<TokenKind::Plus>();
    case TokenKind::Minus:
        return make.template operator()<TokenKind::Minus>();
    case TokenKind::Star:
        return make.template operator()<TokenKind::Star>();
    case TokenKind::Slash:
        return make.template operator()<TokenKind::Slash>();
    case TokenKind::Percent:
        return make.template operator()<TokenKind::Percent>();
    case TokenKind::Power:
        return make.template operator()<TokenKind::Power>();
    case TokenKind::Equal:
        return make.template operator()<TokenKind::Equal>();
    case TokenKind::NotEqual:
        return make.template operator()<TokenKind::NotEqual>();
    case TokenKind::Less:
        return make.template operator()<TokenKind::Less>();
    case TokenKind::Greater:
        return make.template operator()<TokenKind::Greater>();
    case TokenKind::LessEqual:
        return make.template operator()<TokenKind::LessEqual>();
    case TokenKind::GreaterEqual:
        return make.template operator()<TokenKind::GreaterEqual>();
    case TokenKind::Or:
        return make.template operator()<TokenKind::Or>();
    case TokenKind::And:
        return make.template operator()<TokenKind::And>();
    default:
        assert(false && "not a binary operator");
        return make.template operator()<TokenKind::And>();
    }
}

inline NumResult integer_rule(std::int64_t a, TokenKind op, std::int64_t b) {
    return with_binary_op(op, [&]<TokenKind Op>() { return integer_rule<Op>(a, b); });
}
inline NumResult float_rule(double a, TokenKind op, double b) {
    return with_binary_op(op, [&]<TokenKind Op>() { return float_rule<Op>(a, b); });
}

// The rule for two numbers (Number or Float; mixed ones compute as floats), with the operator
// known; Unsupported when either is not a number.
template <TokenKind Op>
[[gnu::always_inline]] inline NumResult number_rule(const Value& a, const Value& b) {
    if (a.is(ValueKind::Number) && b.is(ValueKind::Number)) [[likely]]
        return integer_rule<Op>(a.as_number(), b.as_number());
    const bool a_float = a.is(ValueKind::Float);
    const bool b_float = b.is(ValueKind::Float);
    if ((!a_float && !a.is(ValueKind::Number)) || (!b_float && !b.is(ValueKind::Number)))
        return NumResult::fails(NumResult::Unsupported);
    return float_rule<Op>(a_float ? a.as_float() : static_cast<double>(a.as_number()),
                          b_float ? b.as_float() : static_cast<double>(b.as_number()));
}

} // namespace marrow
