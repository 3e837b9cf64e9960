// run_expr.cpp: the expression nodes' functions that are not templates, and the general rules
// they fall back on for reading names and indexing. Calls are in call.cpp, operators in
// operators.cpp.
#include "interpreter/run_expr.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/memory_guard.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>
#include <optional>
#include <vector>

namespace marrow {

// Runs expression nodes: each function evaluates its operands with eval, which calls the function
// stored in the operand's node, and hands the values to an Interpreter operation. Errors travel as
// ordinary values, so an operand that is an error usually ends the node at once and becomes its
// result; range instead makes its own message. The shared at_expr_ is set just before a step that
// may report, and after the operands have run, because running them may move it. Names and
// indexing have further fallbacks in the Interpreter methods at the end.
Value ExprRun::constant(const code::Expr& e, In&) {
    return *code::get<code::Constant>(e).value;
}

Value ExprRun::int_constant(const code::Expr& e, In&) {
    return Value::number(code::get<code::IntConstant>(e).value);
}

Value ExprRun::float_constant(const code::Expr& e, In&) {
    return Value::float_(code::get<code::FloatConstant>(e).value);
}

Value ExprRun::variable(const code::Expr& e, In& in) {
    const Symbol name = code::get<code::Variable>(e).name;
    if (const Value* v = in.read_known(name))
        return *v;
    // Set only on this failing path, so reading a known variable does not touch at_expr_.
    in.at_expr_ = e.source();
    return in.undefined_variable(name);
}

Value ExprRun::argument(const code::Expr& e, In& in) {
    return in.leaf_args_[code::get<code::Argument>(e).index];
}

// Folds the links strictly from left to right, with no precedence among them: 10 - 3 - 2 goes from
// 10 to 7 to 5. With Fast, two integers skip binary_op unless their rule reports, as 7 / 0 does;
// the operands are then still intact for binary_op to report on.
template <bool Fast> Value ExprRun::chain(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Chain>(e);
    Value value = eval(node.first, in);
    for (const code::Link& link : node.links) {
        // Both sides run even for `and` and `or`: the language does not short-circuit.
        if (value.is_error())
            return value;
        Value right = eval(link.right, in);
        if (right.is_error())
            return right;
        if (Fast && value.is(ValueKind::Number) && right.is(ValueKind::Number)) {
            if (const NumResult r = integer_rule(value.as_number(), link.op, right.as_number());
                r.ok()) {
                value = r.value();
                continue;
            }
        }
        // The position is the link's own, not the whole chain's, and is set after the right side
        // ran.
        in.at_expr_ = link.source;
        value = in.binary_op(std::move(value), link.op, std::move(right));
    }
    return value;
}
// The body is visible only in this file, so both forms are instantiated here for the other files
// to link against.
template Value ExprRun::chain<false>(const code::Expr& e, In& in);
template Value ExprRun::chain<true>(const code::Expr& e, In& in);

Value ExprRun::binary_any(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Binary>(e);
    Value left = eval(node.left, in);
    if (left.is_error())
        return left;
    Value right = eval(node.right, in);
    if (right.is_error())
        return right;
    in.at_expr_ = e.source();
    return in.binary_op(std::move(left), node.op, std::move(right));
}

Value ExprRun::unary(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Unary>(e);
    Value operand = eval(node.operand, in);
    if (operand.is_error())
        return operand;
    in.at_expr_ = e.source();
    return in.unary_op(node.op, std::move(operand));
}

// A literal's memory is its result's: running out of it gives "Out of memory". The elements'
// expressions run outside the guard, which covers only the literal's own allocations.
Value ExprRun::array(const code::Expr& e, In& in) {
    const auto& node = code::get<code::List>(e);
    // Sets the position at the moment of failure, since the elements' expressions may have changed
    // it by then.
    const auto out_of_memory = [&] {
        in.at_expr_ = e.source();
        return in.out_of_memory();
    };
    ArrayItems items;
    // reserve returns nothing, so the comma expression supplies the true that tells success from
    // the handler's false. If it fails, no element has run yet.
    if (!guard_memory([&] { return (items.reserve(node.items.size()), true); },
                      [] { return false; }))
        return out_of_memory();
    for (const code::Expr* item : node.items) {
        Value v = eval(item, in);
        if (v.is_error())
            return v;
        items.push_back(std::move(v)); // within the reserved room
    }
    return guard_memory([&] { return Value::array(std::move(items)); }, out_of_memory);
}

Value ExprRun::dict(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Dict>(e);
    const auto out_of_memory = [&] {
        in.at_expr_ = e.source();
        return in.out_of_memory();
    };
    DictData dict;
    if (!guard_memory([&] { return (dict.reserve(node.entries.size()), true); },
                      [] { return false; }))
        return out_of_memory();
    // The value of a repeated key is still evaluated: {"a": 1, "a": 2} runs both expressions and
    // keeps 2.
    for (const code::DictEntry& entry : node.entries) {
        Value v = eval(entry.value, in);
        if (v.is_error())
            return v;
        // Unlike the array's push_back, each insertion needs the guard, because the key's
        // std::string may allocate even after the reserve.
        const bool added = guard_memory(
            [&] {
                // add_new is used only when the node vouches that no key repeats; set handles the
                // rest.
                if (node.distinct_keys)
                    dict.add_new(std::string(entry.key), std::move(v));
                else
                    dict.set(std::string(entry.key), std::move(v)); // a repeated key keeps the last
                return true;
            },
            [] { return false; });
        if (!added)
            return out_of_memory();
    }
    return guard_memory([&] { return Value::dict(std::move(dict)); }, out_of_memory);
}

Value ExprRun::index(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Index>(e);
    // Must come before the object is evaluated. The two empty values are mere placeholders:
    // names_module_export has established that the node is a module name with a string index, so
    // index_or_export answers from the source alone.
    if (!in.modules_.empty() && in.names_module_export(*node.source())) [[unlikely]]
        return in.index_or_export(Value(), Value(), static_cast<const ast::Index&>(*node.source()));
    Value object = eval(node.object, in);
    if (object.is_error())
        return object;
    Value key = eval(node.index, in);
    if (key.is_error())
        return key;
    const auto& source = static_cast<const ast::Index&>(*node.source());
    in.at_expr_ = &source;
    return in.index_or_export(std::move(object), key, source);
}

// Builds the array of integers from the start up to, but not including, the end: 2 and 5 give 2,
// 3, 4. Equal bounds give an empty array.
Value ExprRun::range(const code::Expr& e, In& in) {
    const auto& node = code::get<code::Range>(e);
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool spent = false;
    if (const char* error = range_bounds(node, in, from, to, spent)) {
        in.at_expr_ = e.source();
        return in.report(error);
    }
    // The step budget ran out while charging, so nothing is built and no message is added.
    if (spent)
        return Value();
    return guard_memory(
        [&] {
            ArrayItems items;
            // The subtraction cannot overflow, as range_bounds has limited the length to
            // max_range_length.
            items.reserve(static_cast<std::size_t>(to - from));
            for (std::int64_t i = from; i < to; ++i)
                items.push_back(Value::number(i));
            return Value::array(std::move(items));
        },
        [&] {
            in.at_expr_ = e.source();
            return in.out_of_memory();
        });
}

// Both bounds are evaluated before either is checked, so the end runs even when the start is an
// error. `from` and `to` are not written when a bound is not a number. `spent` is written only
// once a non-empty range has passed the size test, so the caller must start it as false.
const char* ExprRun::range_bounds(const code::Range& node, In& in, std::int64_t& from,
                                  std::int64_t& to, bool& spent) {
    Value start = eval(node.start, in);
    Value end = eval(node.end, in);
    // A bound's own error is not passed on: the range reports its own message.
    auto bound = [](const Value& v) -> std::optional<std::int64_t> {
        if (v.is(ValueKind::Number))
            return v.as_number();
        if (v.is(ValueKind::Float))
            return saturating_int(v.as_float());
        return std::nullopt;
    };
    std::optional<std::int64_t> a = bound(start);
    std::optional<std::int64_t> b = bound(end);
    if (!a || !b)
        return "Range start and end must be numbers";
    from = *a;
    to = *b;
    // An end below the start is an empty range, not an error: 5 and 2 give from = to = 5, with
    // nothing charged.
    if (to <= from) {
        to = from;
        return nullptr;
    }
    // The difference may not fit in 64 bits; unsigned arithmetic wraps without harm here.
    std::uint64_t length = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    if (length > static_cast<std::uint64_t>(max_range_length))
        return "Range too large";
    // One unit for each 8 elements, rounded down: 80 elements cost 10, 7 cost none. An oversized
    // range has been turned away before this and spends nothing.
    spent = !in.charge_work(length / 8);
    return nullptr;
}

// This and the five functions after it differ only in the dispatch they name and its bool
// argument, which is true in the located forms. The choice is fixed by the function the node
// holds, so it is not tested on each call.
Value ExprRun::call(const code::Expr& e, In& in) {
    return in.run_call<false>(code::get<code::Call>(e));
}

Value ExprRun::located_call(const code::Expr& e, In& in) {
    return in.run_call<true>(code::get<code::Call>(e));
}

Value ExprRun::user_call(const code::Expr& e, In& in) {
    return in.run_user_call<false>(code::get<code::Call>(e));
}

Value ExprRun::located_user_call(const code::Expr& e, In& in) {
    return in.run_user_call<true>(code::get<code::Call>(e));
}

Value ExprRun::error_call(const code::Expr& e, In& in) {
    return in.run_error_call<false>(code::get<code::Call>(e));
}

Value ExprRun::located_error_call(const code::Expr& e, In& in) {
    return in.run_error_call<true>(code::get<code::Call>(e));
}

// The last resort after read_known found nothing, so a variable that is really named `null` wins
// over the null value. The names of home_ come next, and only then is the name reported.
Value Interpreter::undefined_variable(Symbol name) {
    if (name == null_name_) // the language has no null keyword; an unbound `null` stands in
        return Value();
    if (const Value* found = from_home(name)) [[unlikely]]
        return *found;
    return report(fmt::format("Undefined variable '{}'", symbol_name(name)));
}

// A linear search in which the first match wins. The pointer leads into home_ itself, so copy the
// value before home_ can change.
const Value* Interpreter::from_home(Symbol name) const {
    if (home_ == nullptr)
        return nullptr;
    for (const auto& [export_name, value] : *home_)
        if (export_name == name)
            return &value;
    return nullptr;
}

// m.x, where m is no variable but the name of an imported module: the export is read without
// evaluating m (which would report it undefined).
bool Interpreter::names_module_export(const ast::Expr& source) const {
    // The cast is unchecked: callers must pass the source of an index node.
    const auto& index = static_cast<const ast::Index&>(source);
    const auto* name = ast::get_if<ast::Identifier>(*index.object);
    return name != nullptr && ast::holds<ast::String>(*index.index) &&
           read_variable(name->name) == nullptr && modules_.contains(name->name);
}

Value Interpreter::index_or_export(Value object, const Value& index, const ast::Index& source) {
    // m.x reads a module export; a variable named m is evaluated first, but the module wins.
    const auto* name = ast::get_if<ast::Identifier>(*source.object);
    const auto* member = ast::get_if<ast::String>(*source.index);
    // An object that is an error skips the module lookup, and index_value below passes it on.
    if (name != nullptr && member != nullptr && !modules_.empty() && !object.is_error()) {
        if (auto module = modules_.find(name->name); module != modules_.end()) {
            // Interning the member's text once lets the loop compare symbols instead of strings.
            Symbol wanted = intern(member->value);
            for (const auto& [export_name, value] : *module->second)
                if (export_name == wanted)
                    return value;
            // A missing export ends here, without trying to index a variable of the same name.
            return report(fmt::format("Module '{}' has no export named '{}'",
                                      symbol_name(name->name), member->value));
        }
    }
    return index_value(object, index);
}

// An error value on either side is passed on as it is, object first: it was reported where it
// arose. The checks sit on the failing branches only, so a good read pays nothing for them.
Value Interpreter::index_value(const Value& object, const Value& index) {
    switch (object.kind()) {
    case ValueKind::Array: {
        if (!index.is(ValueKind::Number)) {
            if (index.is_error())
                return index;
            return report(fmt::format("Array index must be a number, got {}", type_name(index)));
        }
        const ArrayItems& items = object.as_array();
        std::int64_t i = index.as_number();
        // The sign is tested first, because -1 cast to unsigned would be a huge number. With 3
        // items, indexes 0 to 2 are valid, and nothing counts from the end.
        if (i < 0 || static_cast<std::uint64_t>(i) >= items.size())
            return report(
                fmt::format("Array index out of bounds: {} (length: {})", i, items.size()));
        return items[static_cast<std::size_t>(i)];
    }
    case ValueKind::Dict: {
        if (!index.is(ValueKind::String)) {
            if (index.is_error())
                return index;
            return report(fmt::format("Dictionary key must be a string, got {}", type_name(index)));
        }
        if (const Value* found = object.as_dict().find(index.as_string()))
            return *found;
        // An absent key is an error, not null. Its text goes through escape_controls before it
        // enters the message.
        return report(
            fmt::format("Dictionary key '{}' not found", escape_controls(index.as_string())));
    }
    // Strings land here too: only arrays and dicts can be indexed.
    default:
        if (object.is_error())
            return object;
        if (index.is_error())
            return index;
        return report(fmt::format("Cannot index {} with {}", type_name(object), type_name(index)));
    }
}

} // namespace marrow
