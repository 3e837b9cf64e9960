// run_stmt.hpp: the functions that run statement nodes (code::StmtFn), one per shape of node.
#pragma once

#include "interpreter/run_pure.hpp"

#include <fmt/format.h>

namespace marrow {

struct StmtRun : PureRun {
    [[gnu::always_inline]] static void block(const code::Block& b, In& in) { in.run_block(b); }

    // name = pure arithmetic: the number is stored without a Value made on the way. Fn computes
    // it: the value's own num function, inlined. The common case, a number over a number bound
    // in this call, calls nothing; the others leave by tail calls, so the common one saves no
    // registers.
    template <code::Num (*Fn)(const code::Expr&, In&)>
    static void assign_num(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::Assign>(s);
        const code::Num n = Fn(*node.value, in);
        if (n.kind == code::Num::None) [[unlikely]]
            return assign_not_number(s, in);
        Value* target = in.bound_here(node.name);
        if (target == nullptr || target->has_payload()) [[unlikely]]
            return store_number(in, node.name, n);
        target->assign_plain(boxed(n));
    }
    [[gnu::noinline]] static void store_number(In& in, Symbol name, code::Num n);
    // name = f(...) computed as pure arithmetic (Assign::pure); run as written when it cannot be.
    static void assign_pure_call(const code::Stmt& s, In& in);
    [[gnu::noinline]] static void assign_pure_value(const code::Stmt& s, In& in);

    static void assign(const code::Stmt& s, In& in);
    [[gnu::always_inline]] static void store(const code::Assign& node, In& in, Value v) {
        if (in.flow_.halted) [[unlikely]]
            return; // the variable keeps its value
        if (v.is_error()) [[unlikely]]
            report_error(
                fmt::format(fmt::runtime(node.context), symbol_name(node.name), v.error_message()));
        in.set_variable(node.name, std::move(v));
    }

    // name = push(name, item), the item running no script code: when the variable holds its
    // array alone, the array grows in place, as the call does once the assignment has handed the
    // array over. Otherwise, or with the runtime trace on, the call runs as written.
    static void assign_push(const code::Stmt& s, In& in);

    // name = [a, b, ...] of up to `rebuilt_items` items of pure arithmetic: when the variable
    // holds an array of as many items alone and every item gives a number, the items are all
    // computed first (from the old array) and then written over the old ones, with no new
    // array. Otherwise, or with the runtime trace on, the literal is evaluated as written.
    static constexpr std::size_t rebuilt_items = 4;
    static void assign_rebuilt(const code::Stmt& s, In& in);

    // name = name + x with the variable holding a string: when the variable holds it alone and x
    // gives a string, the string grows in place, as `name += x` does, so a loop of such lines is
    // linear. The variable is read before x runs, as written; when x's run rebinds the variable,
    // or anything else differs, the sum is made from the values read, as written.
    static void assign_concat(const code::Stmt& s, In& in);
    // assign_num's fallback: name = name + x over strings still appends in place.
    [[gnu::noinline]] static void assign_not_number(const code::Stmt& s, In& in);
    static bool concat_onto(const code::Assign& node) {
        if (node.value->kind() != code::ExprKind::Binary)
            return false;
        const auto& sum = code::get<code::Binary>(*node.value);
        return sum.op == TokenKind::Plus && sum.left->kind() == code::ExprKind::Variable &&
               code::get<code::Variable>(*sum.left).name == node.name;
    }

    static void compound_assign(const code::Stmt& s, In& in);

    static void compound_finish(const code::CompoundAssign& node, In& in, Value current, Value v);

    // x += a + b. When x, a and b are strings, a and b are appended to x in turn, without making
    // the string a + b; the limits that could report are checked first, and with a step budget
    // the general path runs, which charges the work. Otherwise a + b is computed as its node
    // does, from the values already evaluated, and assigned as always.
    static void compound_concat(const code::Stmt& s, In& in);

    // x += pure arithmetic: nothing runs between the read and the write, so a number bound in
    // the running call is updated in place; anything else is evaluated in full (a tail call, as
    // in assign_num).
    template <TokenKind Op, class R> static void compound_num(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::CompoundAssign>(s);
        const code::Num v = R::num(node.value, in);
        Value* target = in.bound_here(node.name);
        if (v.kind == code::Num::None || target == nullptr) [[unlikely]]
            return compound_assign(s, in);
        const code::Num n = num_apply<Op>(num_of(*target), v);
        if (n.kind == code::Num::None) [[unlikely]]
            return compound_assign(s, in);
        target->assign_plain(boxed(n)); // num_of found a number there
    }

    // x = x op pure arithmetic, x a number bound in the running call: read and written in its
    // cell once, as `x op= value` is; nothing runs between the read and the write. Anything else
    // goes the way of assign_num.
    template <TokenKind Op, class R> static void assign_self(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::Assign>(s);
        if (Value* target = in.bound_here(node.name); target != nullptr) [[likely]] {
            const code::Num current = num_of(*target);
            if (current.kind != code::Num::None) [[likely]] {
                const auto& value = code::get<code::Binary>(*node.value);
                const code::Num n = num_apply<Op>(current, R::num(value.right, in));
                if (n.kind != code::Num::None) [[likely]] {
                    target->assign_plain(boxed(n)); // a number was there
                    return;
                }
            }
        }
        assign_not_number(s, in);
    }

    // x op= call: x is read first, as written, then the call runs. When x was a number bound in
    // the running call, the call gives a number, x is still bound here and the operator reports
    // nothing, the result is written there; otherwise the two values go on as in
    // compound_assign, so nothing runs twice.
    template <TokenKind Op> static void compound_call(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::CompoundAssign>(s);
        const Value* before = in.bound_here(node.name);
        const code::Num current = before != nullptr ? num_of(*before) : code::Num{};
        if (current.kind == code::Num::None) [[unlikely]]
            return compound_assign(s, in);
        Value v = eval(node.value, in);
        if (!in.flow_.halted) [[likely]] {
            const code::Num right = num_of(v);
            Value* target = in.bound_here(node.name);
            if (right.kind != code::Num::None && target != nullptr) [[likely]] {
                const code::Num n = num_apply<Op>(current, right);
                if (n.kind != code::Num::None) [[likely]] {
                    *target = boxed(n);
                    return;
                }
            }
        }
        compound_finish(node, in, boxed(current), std::move(v));
    }

    static void def(const code::Stmt& s, In& in);

    // How if and while test their condition: through the node's test, or, for the common shapes
    // of comparison (with_test below), with that test inlined.
    struct NodeTest {
        [[gnu::always_inline]] static int run(code::TestFn test, const code::Expr& c, In& in) {
            return test ? test(c, in) : -1;
        }
    };
    template <code::TestFn Fn> struct InlineTest {
        [[gnu::always_inline]] static int run(code::TestFn, const code::Expr& c, In& in) {
            return Fn(c, in);
        }
    };

    // The test, then the branch by a tail call: an `if` whose test is false and that has no
    // else saves no registers, and a branch of one statement runs it directly.
    template <class Test> static void if_(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::If>(s);
        const int t = Test::run(node.test, *node.condition, in);
        if (t > 0)
            return branch(node.then_body, in);
        if (t < 0) [[unlikely]]
            return if_general(node, in);
        if (node.else_body != nullptr)
            return branch(*node.else_body, in);
    }
    [[gnu::noinline]] static void if_general(const code::If& node, In& in);
    // A block that is the last thing its statement runs: one statement is run directly, by a
    // tail call, after its step (the statement list around looks at the flags next).
    [[gnu::always_inline]] static void branch(const code::Block& b, In& in) {
        if (b.size == 1) {
            if (!in.count_step())
                return;
            const code::Stmt& only = *b.items[0];
            return only.run(only, in);
        }
        block(b, in);
    }

    template <class Test> static void while_(const code::Stmt& s, In& in) {
        const auto& node = code::get<code::While>(s);
        while (in.count_step()) {
            if (int t = Test::run(node.test, *node.condition, in); t == 0) {
                break;
            } else if (t < 0) {
                Value c = eval(node.condition, in);
                if (c.is_error()) {
                    report_error(fmt::format("Error in while condition: {}", c.error_message()));
                    break;
                }
                if (!is_truthy(c))
                    break;
            }
            block(node.body, in);
            if (in.ends_loop())
                break;
        }
        if (in.flow_.breaking) // no store in the common case: see ends_loop
            in.flow_.breaking = false;
    }

    static void for_(const code::Stmt& s, In& in);

    // A range literal iterated directly: the same bounds, errors, budget and order as the array
    // the range would build, without building it.
    static void for_range(const code::Stmt& s, In& in);

    static void match(const code::Stmt& s, In& in);

    // Only an error value that reaches the return slot is caught.
    static void try_(const code::Stmt& s, In& in);

    static void return_(const code::Stmt& s, In& in);

    static void break_(const code::Stmt&, In& in) { in.flow_.breaking = true; }
    static void continue_(const code::Stmt&, In& in) { in.flow_.continuing = true; }
    static void global(const code::Stmt& s, In& in);
    static void use(const code::Stmt& s, In& in);
    static void located(const code::Stmt& s, In& in);

    static void expr_stmt(const code::Stmt& s, In& in);

    // Match compares only like kinds: a Number never matches a Float, and containers never
    // match.
    static bool same_value(const Value& a, const Value& b);
};

} // namespace marrow
