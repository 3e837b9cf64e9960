// run_expr.hpp: the functions that run expression nodes (code::ExprFn), one per shape of node.
// The compiler gives each node its general function, and compile_shapes.cpp a faster one where the
// operands' shapes allow; the general cases fall back on the interpreter's operations (binary_op,
// index_value, the call dispatch).
#pragma once

#include "interpreter/arithmetic.hpp"
#include "interpreter/code.hpp"
#include "interpreter/interpreter.hpp"

#include <cstdint>
#include <type_traits>

namespace marrow {

// Friends of the interpreter. The pure-arithmetic functions (run_pure.hpp) build on these, and
// the statement functions (run_stmt.hpp) on both.
struct ExprRun {
    using In = Interpreter;

    static Value eval(const code::Expr* e, In& in) { return e->run(*e, in); }

    // Literals and names.

    static Value constant(const code::Expr& e, In&);
    static Value int_constant(const code::Expr& e, In&);
    static Value float_constant(const code::Expr& e, In&);
    static Value variable(const code::Expr& e, In& in);
    static Value argument(const code::Expr& e, In& in);

    // Operands of a binary operator by their shape. fetch() gives the operand's value, made in
    // `hold` or read in place where nothing can run in between; pass() hands it on.
    struct AnyOperand {
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In& in, Value& hold) {
            hold = eval(e, in);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value*, Value& hold) {
            return std::move(hold);
        }
    };
    struct VarOperand { // a variable read in place: only next to operands that run no code
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In& in, Value& hold) {
            const Symbol name = code::get<code::Variable>(e)->name;
            if (const Value* at = in.read_known(name)) [[likely]]
                return at;
            in.at_expr_ = e->source();
            hold = in.undefined_variable(name);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value* at, Value&) { return *at; }
    };
    struct IntOperand {
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In&, Value& hold) {
            hold = Value::number(code::get<code::IntConstant>(e)->value);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value*, Value& hold) { return hold; }
    };
    struct FloatOperand {
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In&, Value& hold) {
            hold = Value::float_(code::get<code::FloatConstant>(e)->value);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value*, Value& hold) { return hold; }
    };

    // The cases of two numbers whose rule gives a value, with the operator known; false
    // otherwise (binary_op then reports, or applies the rules of other kinds). + - * / % go the
    // way of pure arithmetic (num_apply).
    template <TokenKind Op>
    [[gnu::always_inline]] static bool fast_binary(const Value& a, const Value& b, Value& out) {
        if constexpr (Op == TokenKind::Plus || Op == TokenKind::Minus || Op == TokenKind::Star ||
                      Op == TokenKind::Slash || Op == TokenKind::Percent) {
            const code::Num n = num_apply<Op>(num_of(a), num_of(b));
            if (n.kind == code::Num::None)
                return false;
            out = boxed(n);
            return true;
        } else {
            const NumResult r = number_rule<Op>(a, b);
            if (!r.ok())
                return false;
            out = r.value();
            return true;
        }
    }

    template <TokenKind Op, class L, class R> static Value binary(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Binary>(e);
        // Both sides run even for `and` and `or`: the language does not short-circuit.
        Value left_hold;
        const Value* left = L::fetch(node.left, in, left_hold);
        if (left->is_error())
            return L::pass(left, left_hold); // reported where it arose; passed on as it is
        Value right_hold;
        const Value* right = R::fetch(node.right, in, right_hold);
        if (right->is_error())
            return R::pass(right, right_hold);
        if (Value out; fast_binary<Op>(*left, *right, out))
            return out;
        in.at_expr_ = e.source();
        return in.binary_op(L::pass(left, left_hold), Op, R::pass(right, right_hold));
    }

    // Fast: integers computed inline where the operator cannot report.
    template <bool Fast> static Value chain(const code::Expr& e, In& in);

    // The general path of every binary operator, the operator read from the node: both sides
    // evaluated, then binary_op.
    static Value binary_any(const code::Expr& e, In& in);

    static Value unary(const code::Expr& e, In& in);

    static Value array(const code::Expr& e, In& in);

    static Value dict(const code::Expr& e, In& in);

    static Value index(const code::Expr& e, In& in);

    // Keys read in place for index_in_place: a constant, an integer literal, a variable (null
    // when it is not defined; the general path then reports it) or pure arithmetic.
    struct ConstantKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In&, Value&) {
            return code::get<code::Constant>(e)->value;
        }
    };
    struct IntKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In&, Value& hold) {
            hold = Value::number(code::get<code::IntConstant>(e)->value);
            return &hold;
        }
    };
    struct VariableKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In& in, Value&) {
            return in.read_known(code::get<code::Variable>(e)->name);
        }
    };
    // Pure arithmetic: computed without effects or reports, so reading the object first and the
    // key after changes nothing. Null when it has no number (the general path reports).
    struct PureKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In& in, Value& hold) {
            const code::Num n = e->num(*e, in);
            if (n.kind == code::Num::None)
                return nullptr;
            hold = boxed(n);
            return &hold;
        }
    };

    // variable[key] with a key that runs no code: the array or dict and the key are read in
    // place, and only the element is copied. A module's name (m.x) and an undefined name take
    // the general path, which reports it.
    template <class Key> static Value index_in_place(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Index>(e);
        const Symbol name = code::get<code::Variable>(node.object)->name;
        if (!in.names_module(name)) [[likely]] {
            Value hold;
            const Value* object = in.read_known(name);
            const Value* key = Key::peek(node.index, in, hold);
            if (object != nullptr && key != nullptr) {
                if constexpr (std::is_same_v<Key, ConstantKey>) {
                    if (object->is(ValueKind::Dict) && key->is(ValueKind::String))
                        if (const Value* found = find_entry<Key>(node, *object, *key))
                            return *found;
                } else if (object->is(ValueKind::Array) && key->is(ValueKind::Number)) {
                    const ArrayItems& items = object->as_array();
                    const std::int64_t i = key->as_number();
                    if (i >= 0 && static_cast<std::uint64_t>(i) < items.size()) [[likely]]
                        return items[static_cast<std::size_t>(i)];
                }
                in.at_expr_ = node.source();
                return in.index_value(*object, *key);
            }
        }
        return index(e, in);
    }

    static Value range(const code::Expr& e, In& in);

    // The bounds of a range, checked and charged to the step budget as building it would be:
    // null, or the error message. from == to for an empty range; `spent` when charging spends
    // the budget: the script is halted and the range is not to be built.
    static const char* range_bounds(const code::Range& node, In& in, std::int64_t& from,
                                    std::int64_t& to, bool& spent);

    static Value call(const code::Expr& e, In& in);
    static Value located_call(const code::Expr& e, In& in);
    static Value user_call(const code::Expr& e, In& in);
    static Value located_user_call(const code::Expr& e, In& in);
    static Value error_call(const code::Expr& e, In& in);
    static Value located_error_call(const code::Expr& e, In& in);
    template <std::size_t N, bool Located, bool Builtin>
    static Value call_fixed(const code::Expr& e, In& in) {
        return in.run_call_fixed<N, Located, Builtin>(code::get<code::Call>(e));
    }

    // The entry of a dict read by a key of this shape; a string literal key starts at the node's
    // hint.
    template <class Key>
    [[gnu::always_inline]] static const Value* find_entry(const code::Index& node,
                                                          const Value& dict, const Value& key) {
        if constexpr (std::is_same_v<Key, ConstantKey>) {
            if (const Value* found = dict.as_dict().at_hint(node.field, node.hint)) [[likely]]
                return found;
            return dict.as_dict().find(key.as_string(), node.hint);
        } else
            return dict.as_dict().find(key.as_string());
    }
};

} // namespace marrow
