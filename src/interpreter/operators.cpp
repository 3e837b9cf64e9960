// operators.cpp: the unary and binary operators, by operand kinds.
#include "interpreter/interpreter.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/memory_guard.hpp"
#include "interpreter/operator_rules.hpp"
#include "support/convert.hpp"

#include <cmath>
#include <fmt/format.h>
#include <new>

namespace marrow {

// Applies operators to operands that are already evaluated, choosing the work by their kinds.
// binary_op tries two integers, then a pair with a float in it, then two strings, then two
// booleans, and reports every other pairing. Numbers go through integer_rule or float_rule, and
// number_op or float_op turns the NumResult into a value or a report. Strings and booleans are
// computed here directly. A report comes back as the result, so the expression functions set
// at_expr_ before they call in.
Value Interpreter::unary_op(TokenKind op, Value operand) {
    if (op == TokenKind::Not)
        return Value::boolean(!is_truthy(operand));
    if (op != TokenKind::Minus)
        return report(fmt::format("Unsupported unary operation: {}", kind_name(op)));
    // Wraps like the binary operators: negating INT64_MIN gives INT64_MIN again, where a plain
    // minus would overflow.
    if (operand.is(ValueKind::Number))
        return Value::number(wrapping_neg(operand.as_number()));
    if (operand.is(ValueKind::Float))
        return Value::float_(-operand.as_float());
    return report(fmt::format("Cannot negate {}", type_name(operand)));
}

// One function per family of operands; mixed integers and floats compute as floats.
Value Interpreter::binary_op(Value left, TokenKind op, Value right) {
    const ValueKind lk = left.kind();
    const ValueKind rk = right.kind();
    // Must come before the numeric test below, which two integers also pass: 7 / 2 would then be
    // computed as floats and give 3.5, not 3.
    if (lk == ValueKind::Number && rk == ValueKind::Number)
        return number_op(left.as_number(), op, right.as_number());
    const bool left_numeric = lk == ValueKind::Number || lk == ValueKind::Float;
    const bool right_numeric = rk == ValueKind::Number || rk == ValueKind::Float;
    if (left_numeric && right_numeric) {
        // An integer beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
        const double a =
            lk == ValueKind::Float ? left.as_float() : static_cast<double>(left.as_number());
        const double b =
            rk == ValueKind::Float ? right.as_float() : static_cast<double>(right.as_number());
        return float_op(a, op, b, lk == ValueKind::Float && rk == ValueKind::Float);
    }
    if (lk == ValueKind::String && rk == ValueKind::String)
        return string_op(std::move(left), op, right);
    if (lk == ValueKind::Boolean && rk == ValueKind::Boolean)
        return boolean_op(left.as_bool(), op, right.as_bool());
    // Equality gets here as well, so comparing a number with a string is reported, not answered
    // with false.
    return report(fmt::format("Cannot apply {} to {} and {}", kind_name(op), type_name(left),
                              type_name(right)));
}

// The numbers' operators by their rules (operator_rules.hpp), with the reports they make.
Value Interpreter::number_op(std::int64_t a, TokenKind op, std::int64_t b) {
    const NumResult r = integer_rule(a, op, b);
    switch (r.kind) {
    case NumResult::Int:
    case NumResult::Float:
    case NumResult::Bool:
        return r.value();
    case NumResult::DivisionByZero:
        return report("Division by zero");
    case NumResult::ModuloByZero:
        return report("Modulo by zero");
    case NumResult::Unsupported:
        // Only `and` and `or` end here, as integer_rule has an answer for the other operators.
        return report(fmt::format("Unsupported operation on numbers: {}", kind_name(op)));
    }
    return Value();
}

// both_float changes only the wording of the last report, not the arithmetic.
Value Interpreter::float_op(double a, TokenKind op, double b, bool both_float) {
    const NumResult r = float_rule(a, op, b);
    switch (r.kind) {
    case NumResult::Int:
    case NumResult::Float:
    case NumResult::Bool:
        return r.value();
    case NumResult::DivisionByZero:
        return report("Division by zero");
    case NumResult::ModuloByZero: // a float modulo by zero is NaN; the rule never says this
    case NumResult::Unsupported:
        return report(both_float ? fmt::format("Unsupported operation on floats: {}", kind_name(op))
                                 : fmt::format("Unsupported operation: {}", kind_name(op)));
    }
    return Value();
}

Value Interpreter::string_op(Value left, TokenKind op, const Value& right) {
    switch (op) {
    case TokenKind::Plus: {
        const std::string& tail = right.as_string();
        // Tested before any work is charged or memory taken; a result of exactly max_string_bytes
        // is still allowed.
        if (left.as_string().size() + tail.size() > max_string_bytes)
            return report("String too large");
        // The charge follows the length of the whole result, not of the tail: 1000 + 1000 bytes
        // cost 7 units, and a result under 256 bytes costs none. When the charge fails, the value
        // returned carries no report.
        if (!charge_work((left.as_string().size() + tail.size()) / 256))
            return Value();
        // In place when `left` is the only holder; out of memory, `left` is unchanged and the
        // operands are freed as usual.
        return guard_memory(
            [&] {
                // For s + s, `right` is a second holder of the same string, so the append does not
                // happen in place and `tail` keeps its text.
                left.string_for_write() += tail;
                return std::move(left);
            },
            [&] { return out_of_memory(); });
    }
    case TokenKind::Equal:
        return Value::boolean(left.as_string() == right.as_string());
    case TokenKind::NotEqual:
        return Value::boolean(left.as_string() != right.as_string());
    default:
        return report(fmt::format("Unsupported operation on strings: {}", kind_name(op)));
    }
}

Value Interpreter::boolean_op(bool a, TokenKind op, bool b) {
    switch (op) {
    // Both operands were evaluated before the call, so the && skips no script code.
    case TokenKind::And:
        return Value::boolean(a && b);
    case TokenKind::Or:
        return Value::boolean(a || b);
    case TokenKind::Equal:
        return Value::boolean(a == b);
    case TokenKind::NotEqual:
        return Value::boolean(a != b);
    default:
        return report(fmt::format("Unsupported operation on booleans: {}", kind_name(op)));
    }
}

} // namespace marrow
