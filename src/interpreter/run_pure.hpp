// run_pure.hpp: pure arithmetic (code::NumFn) and the tests of comparisons of it (code::TestFn),
// by the shapes of the operands.
#pragma once

#include "interpreter/run_expr.hpp"

namespace marrow {

struct PureRun : ExprRun {
    // integer(): the operand as an integer when it is one, for the integer path tried first;
    // false where it cannot be one.
    struct NumVar {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            const Value* v = in.read_known(code::get<code::Variable>(e)->name);
            return v != nullptr ? num_of(*v) : code::Num{};
        }
        [[gnu::always_inline]] static bool integer(const code::Expr* e, In& in, std::int64_t& out) {
            const Value* v = in.read_known(code::get<code::Variable>(e)->name);
            if (v == nullptr || !v->is(ValueKind::Number))
                return false;
            out = v->as_number();
            return true;
        }
    };
    struct NumArg {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            return num_of(in.leaf_args_[code::get<code::Argument>(e)->index]);
        }
        [[gnu::always_inline]] static bool integer(const code::Expr* e, In& in, std::int64_t& out) {
            const Value& v = in.leaf_args_[code::get<code::Argument>(e)->index];
            if (!v.is(ValueKind::Number))
                return false;
            out = v.as_number();
            return true;
        }
    };
    struct NumInt {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In&) {
            return code::Num::integer(code::get<code::IntConstant>(e)->value);
        }
        [[gnu::always_inline]] static bool integer(const code::Expr* e, In&, std::int64_t& out) {
            out = code::get<code::IntConstant>(e)->value;
            return true;
        }
    };
    struct NoInteger {
        [[gnu::always_inline]] static bool integer(const code::Expr*, In&, std::int64_t&) {
            return false;
        }
    };
    struct NumFloat : NoInteger {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In&) {
            return code::Num::floating(code::get<code::FloatConstant>(e)->value);
        }
    };
    struct NumAny : NoInteger {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            return e->num(*e, in);
        }
    };
    // One operator between two leaves, as the operand of the operator above it: the function its
    // node holds, inlined there.
    template <TokenKind Op, class L, class R> struct NumOp : NoInteger {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            return num_binary<Op, L, R>(*e, in);
        }
    };

    static code::Num num_variable(const code::Expr& e, In& in) { return NumVar::num(&e, in); }
    static code::Num num_argument(const code::Expr& e, In& in) { return NumArg::num(&e, in); }
    static code::Num num_int_constant(const code::Expr& e, In& in) { return NumInt::num(&e, in); }
    static code::Num num_float_constant(const code::Expr& e, In& in);
    // An element that index_value would give without a report; a module's name (m.x) is left to
    // the general path.
    template <class Key> static code::Num num_index(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Index>(e);
        const Symbol name = code::get<code::Variable>(node.object)->name;
        if (in.names_module(name))
            return {};
        Value hold;
        const Value* object = in.read_known(name);
        const Value* key = Key::peek(node.index, in, hold);
        if (object == nullptr || key == nullptr)
            return {};
        if (object->is(ValueKind::Array) && key->is(ValueKind::Number)) {
            const ArrayItems& items = object->as_array();
            const std::int64_t i = key->as_number();
            if (i >= 0 && static_cast<std::uint64_t>(i) < items.size())
                return num_of(items[static_cast<std::size_t>(i)]);
        } else if (object->is(ValueKind::Dict) && key->is(ValueKind::String)) {
            if (const Value* found = find_entry<Key>(node, *object, *key))
                return num_of(*found);
        }
        return {};
    }

    // variable["literal"]: num_index for a dict whose entry sits where the node's hint says, as
    // a dict read in place of one layout after another finds it; num_field_found otherwise.
    static code::Num num_field(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Index>(e);
        const Symbol name = code::get<code::Variable>(node.object)->name;
        const Value* object = in.read_known(name);
        if (object == nullptr || !object->is(ValueKind::Dict) || in.names_module(name))
            return {};
        if (node.field.size() <= 8)
            if (const Value* found = object->as_dict().at_hint_short(node.field, node.hint))
                [[likely]]
                return num_of(*found);
        return num_field_found(node, object->as_dict());
    }
    [[gnu::noinline]] static code::Num num_field_found(const code::Index& node,
                                                       const DictData& dict);

    // len(variable), read in place. Not with the runtime trace on, which shows every call.
    static code::Num num_len(const code::Expr& e, In& in);
    // sqrt(pure arithmetic): the builtin's float of a number.
    static code::Num num_sqrt(const code::Expr& e, In& in);
    // A call in the result of a pure function (call.cpp).
    template <std::size_t N> static code::Num num_pure_call(const code::Expr& e, In& in);

    template <TokenKind Op, class L, class R>
    [[gnu::always_inline]] static code::Num num_binary(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Binary>(e);
        if (std::int64_t x = 0, y = 0;
            L::integer(node.left, in, x) && R::integer(node.right, in, y))
            return num_apply<Op>(code::Num::integer(x), code::Num::integer(y));
        const code::Num a = L::num(node.left, in);
        if (a.kind == code::Num::None)
            return a;
        return num_apply<Op>(a, R::num(node.right, in));
    }
    // One operator of pure arithmetic between leaves, as a value; evaluated in full when it has
    // no number.
    template <TokenKind Op, class L, class R> static Value arithmetic(const code::Expr& e, In& in) {
        if (const code::Num n = num_binary<Op, L, R>(e, in); n.kind != code::Num::None) [[likely]]
            return boxed(n);
        return binary_any(e, in);
    }
    // A tree of pure arithmetic as a value; evaluated in full when it has no number.
    static Value numeric(const code::Expr& e, In& in);

    template <TokenKind Op, class L, class R> static int test(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Binary>(e);
        if (std::int64_t x = 0, y = 0;
            L::integer(node.left, in, x) && R::integer(node.right, in, y))
            return compare<Op>(x, y);
        const code::Num a = L::num(node.left, in);
        if (a.kind == code::Num::None)
            return -1;
        const code::Num b = R::num(node.right, in);
        if (b.kind == code::Num::None)
            return -1;
        if (a.kind == code::Num::Int && b.kind == code::Num::Int)
            return compare<Op>(a.i, b.i);
        return compare<Op>(a.as_double(), b.as_double());
    }
    // Both sides are tested, as both sides of `and` and `or` are always evaluated: a side that
    // cannot be tested sends the whole condition to the general path, which reports its error.
    template <TokenKind Op> static int test_logic(const code::Expr& e, In& in) {
        const auto& node = code::get<code::Logic>(e);
        const int a = node.left_test(*node.left, in);
        if (a < 0)
            return -1;
        const int b = node.right_test(*node.right, in);
        if (b < 0)
            return -1;
        return Op == TokenKind::And ? a & b : a | b;
    }
};

} // namespace marrow
