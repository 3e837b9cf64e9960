// eval_expr.cpp: one eval() per expression kind. Calls are in call.cpp, operators in
// operators.cpp.
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/convert.hpp"

#include <fmt/format.h>
#include <new>

namespace marrow {

Value Interpreter::evaluate(const ast::Expr& expr) {
    return ast::visit([this](const auto& node) { return eval(node); }, expr);
}

Value Interpreter::eval(const ast::Number& e) {
    return Value::number(e.value);
}

Value Interpreter::evaluate_operand(const ast::Expr& expr) {
    if (const auto* name = ast::get_if<ast::Identifier>(expr))
        return eval(*name);
    if (const auto* literal = ast::get_if<ast::Number>(expr))
        return Value::number(literal->value);
    return evaluate(expr);
}

Value Interpreter::eval(const ast::Float& e) {
    return Value::float_(e.value);
}

Value Interpreter::eval(const ast::String& e) {
    return Value::string(std::string(e.value));
}

Value Interpreter::eval(const ast::Boolean& e) {
    return Value::boolean(e.value);
}

Value Interpreter::eval(const ast::Identifier& e) {
    if (const Slot* s = find_slot(e.name)) {
        if (!s->bindings.empty())
            return s->bindings.back().value;
        if (s->has_global)
            return s->global;
    }
    if (e.name == null_name_) // the language has no null keyword; an unbound `null` stands in
        return Value();
    return report(fmt::format("Undefined variable '{}'", symbol_name(e.name)));
}

// A chain a + b + c ... is a left-deep tree as long as the chain, which has no length limit: its
// left spine is walked in a loop, bottom up, so only brackets and prefix operators (whose nesting
// the parser bounds) cost recursion.
Value Interpreter::eval(const ast::BinaryOp& e) {
    if (!ast::get_if<ast::BinaryOp>(*e.left))
        return binary_step(evaluate_operand(*e.left), e);
    const std::size_t base = spine_.size();
    spine_.push_back(&e);
    while (const auto* left = ast::get_if<ast::BinaryOp>(*spine_.back()->left))
        spine_.push_back(left);
    Value value = evaluate_operand(*spine_.back()->left);
    for (std::size_t i = spine_.size(); i > base && !value.is_error(); --i)
        value = binary_step(std::move(value), *spine_[i - 1]);
    spine_.resize(base);
    return value;
}

// The operator of e applied to left, the value of its left operand, and its right operand.
Value Interpreter::binary_step(Value left, const ast::BinaryOp& e) {
    // Both sides run even for `and` and `or`: the language does not short-circuit.
    if (left.is_error())
        return left; // reported where it arose; pass it on without a second line
    Value right = evaluate_operand(*e.right);
    if (right.is_error())
        return right;
    if (left.is(ValueKind::Number) && right.is(ValueKind::Number)) {
        // The hot integer cases, without the general dispatch.
        if (Value result = total_integer_op(left.as_number(), e.op, right.as_number());
            !result.is_null())
            return result;
    }
    return binary_op(std::move(left), e.op, std::move(right));
}

Value Interpreter::eval(const ast::UnaryOp& e) {
    Value operand = evaluate(*e.operand);
    if (operand.is_error())
        return operand;
    return unary_op(e.op, std::move(operand));
}

Value Interpreter::eval(const ast::Call& e) {
    return evaluate_call(e);
}

Value Interpreter::eval(const ast::Array& e) {
    std::vector<Value> items;
    items.reserve(e.items.size());
    for (const ast::Expr& item : e.items) {
        Value v = evaluate(item);
        if (v.is_error())
            return v;
        items.push_back(std::move(v));
    }
    return Value::array(std::move(items));
}

Value Interpreter::eval(const ast::Dict& e) {
    DictData dict;
    for (const auto& [key, expr] : e.entries) {
        Value v = evaluate(*expr);
        if (v.is_error())
            return v;
        dict.set(std::string(key), std::move(v)); // a repeated key keeps the last value
    }
    return Value::dict(std::move(dict));
}

Value Interpreter::eval(const ast::Index& e) {
    Value object = evaluate(*e.object);
    if (object.is_error())
        return object;
    Value index = evaluate(*e.index);
    if (index.is_error())
        return index;
    // m.x reads a module export, but only once m has evaluated: a variable named m must exist.
    const auto* name = ast::get_if<ast::Identifier>(*e.object);
    const auto* member = ast::get_if<ast::String>(*e.index);
    if (name != nullptr && member != nullptr) {
        if (auto module = modules_.find(name->name); module != modules_.end()) {
            Symbol wanted = intern(member->value);
            for (const auto& [export_name, value] : *module->second)
                if (export_name == wanted)
                    return value;
            return report(fmt::format("Module '{}' has no export named '{}'",
                                      symbol_name(name->name), member->value));
        }
    }
    return index_value(std::move(object), index);
}

Value Interpreter::index_value(Value object, const Value& index) {
    switch (object.kind()) {
    case ValueKind::Array: {
        if (!index.is(ValueKind::Number))
            return report(fmt::format("Array index must be a number, got {}", type_name(index)));
        const std::vector<Value>& items = object.as_array();
        std::int64_t i = index.as_number();
        if (i < 0 || static_cast<std::uint64_t>(i) >= items.size())
            return report(
                fmt::format("Array index out of bounds: {} (length: {})", i, items.size()));
        return items[static_cast<std::size_t>(i)];
    }
    case ValueKind::Dict: {
        if (!index.is(ValueKind::String))
            return report(fmt::format("Dictionary key must be a string, got {}", type_name(index)));
        if (const Value* found = object.as_dict().find(index.as_string()))
            return *found;
        return report(fmt::format("Dictionary key '{}' not found", index.as_string()));
    }
    default:
        return report(fmt::format("Cannot index {} with {}", type_name(object), type_name(index)));
    }
}

Value Interpreter::eval(const ast::Range& e) {
    Value start = evaluate(*e.start);
    Value end = evaluate(*e.end);
    // A bound's own error is not passed on: the range reports its own message.
    auto bound = [](const Value& v) -> std::optional<std::int64_t> {
        if (v.is(ValueKind::Number))
            return v.as_number();
        if (v.is(ValueKind::Float))
            return saturating_int(v.as_float());
        return std::nullopt;
    };
    std::optional<std::int64_t> from = bound(start);
    std::optional<std::int64_t> to = bound(end);
    if (!from || !to)
        return report("Range start and end must be numbers");
    if (*to <= *from)
        return Value::array({});
    // The difference may not fit in 64 bits; unsigned arithmetic wraps without harm here.
    std::uint64_t length = static_cast<std::uint64_t>(*to) - static_cast<std::uint64_t>(*from);
    if (length > static_cast<std::uint64_t>(max_range_length))
        return report("Range too large");
    if (!charge_work(length / 8))
        return Value();
    try {
        std::vector<Value> items;
        items.reserve(static_cast<std::size_t>(length));
        for (std::int64_t i = *from; i < *to; ++i)
            items.push_back(Value::number(i));
        return Value::array(std::move(items));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

} // namespace marrow
