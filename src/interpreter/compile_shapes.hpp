// compile_shapes.hpp: the choice of a node's function by the shapes of its operands, for the
// compiler (compile.cpp) alone.
#pragma once

#include "interpreter/run_stmt.hpp"

namespace marrow {
namespace {

using Run = StmtRun;

template <class L, class R> code::ExprFn binary_for(TokenKind op) {
    switch (op) {
    case TokenKind::Plus:
        return &Run::binary<TokenKind::Plus, L, R>;
    case TokenKind::Minus:
        return &Run::binary<TokenKind::Minus, L, R>;
    case TokenKind::Star:
        return &Run::binary<TokenKind::Star, L, R>;
    case TokenKind::Slash:
        return &Run::binary<TokenKind::Slash, L, R>;
    case TokenKind::Percent:
        return &Run::binary<TokenKind::Percent, L, R>;
    case TokenKind::Less:
        return &Run::binary<TokenKind::Less, L, R>;
    case TokenKind::Greater:
        return &Run::binary<TokenKind::Greater, L, R>;
    case TokenKind::LessEqual:
        return &Run::binary<TokenKind::LessEqual, L, R>;
    case TokenKind::GreaterEqual:
        return &Run::binary<TokenKind::GreaterEqual, L, R>;
    case TokenKind::Equal:
        return &Run::binary<TokenKind::Equal, L, R>;
    case TokenKind::NotEqual:
        return &Run::binary<TokenKind::NotEqual, L, R>;
    default:
        return nullptr;
    }
}

template <class L> code::ExprFn binary_for_right(TokenKind op, const code::Expr& right) {
    if (right.run == &Run::variable)
        return binary_for<L, Run::VarOperand>(op);
    if (right.run == &Run::int_constant)
        return binary_for<L, Run::IntOperand>(op);
    if (right.run == &Run::float_constant)
        return binary_for<L, Run::FloatOperand>(op);
    return binary_for<L, Run::AnyOperand>(op);
}

bool is_leaf(const code::Expr& e) {
    return e.run == &Run::variable || e.run == &Run::int_constant || e.run == &Run::float_constant;
}

// Leaves, literals, pure arithmetic and elements read in place: evaluating them calls no function
// of the script's and changes no variable.
bool runs_no_code(const code::Expr& e) {
    return is_leaf(e) || e.run == &Run::constant || e.num != nullptr ||
           e.run == &Run::index_in_place<Run::ConstantKey> ||
           e.run == &Run::index_in_place<Run::IntKey> ||
           e.run == &Run::index_in_place<Run::VariableKey> ||
           e.run == &Run::index_in_place<Run::PureKey>;
}

// A left operand is read in place only when the right one runs no code that could change it.
code::ExprFn binary_fn(TokenKind op, const code::Expr& left, const code::Expr& right) {
    code::ExprFn fn = left.run == &Run::variable && is_leaf(right)
                          ? binary_for_right<Run::VarOperand>(op, right)
                          : binary_for_right<Run::AnyOperand>(op, right);
    if (fn != nullptr)
        return fn;
    return &Run::binary_any;
}

// Pure arithmetic and comparisons of it, by the shapes of the two operands: a variable, an
// integer or float literal, or any other tree of pure arithmetic.
template <TokenKind Op, template <TokenKind, class, class> class Fn, class L>
auto by_right(const code::Expr& right) {
    if (right.run == &Run::variable)
        return Fn<Op, L, Run::NumVar>::get();
    if (right.run == &Run::int_constant)
        return Fn<Op, L, Run::NumInt>::get();
    if (right.run == &Run::float_constant)
        return Fn<Op, L, Run::NumFloat>::get();
    return Fn<Op, L, Run::NumAny>::get();
}
template <TokenKind Op, template <TokenKind, class, class> class Fn>
auto by_shapes(const code::Expr& left, const code::Expr& right) {
    if (left.run == &Run::variable)
        return by_right<Op, Fn, Run::NumVar>(right);
    if (left.run == &Run::int_constant)
        return by_right<Op, Fn, Run::NumInt>(right);
    if (left.run == &Run::float_constant)
        return by_right<Op, Fn, Run::NumFloat>(right);
    return by_right<Op, Fn, Run::NumAny>(right);
}

// What make() gives for the comparison op, with op as a template argument; `otherwise` for any
// other operator.
template <class T, class Make> T by_comparison(TokenKind op, T otherwise, Make make) {
    switch (op) {
    case TokenKind::Less:
        return make.template operator()<TokenKind::Less>();
    case TokenKind::Greater:
        return make.template operator()<TokenKind::Greater>();
    case TokenKind::LessEqual:
        return make.template operator()<TokenKind::LessEqual>();
    case TokenKind::GreaterEqual:
        return make.template operator()<TokenKind::GreaterEqual>();
    case TokenKind::Equal:
        return make.template operator()<TokenKind::Equal>();
    case TokenKind::NotEqual:
        return make.template operator()<TokenKind::NotEqual>();
    default:
        return otherwise;
    }
}

template <TokenKind Op, class L, class R> struct TestOf {
    static code::TestFn get() { return &Run::test<Op, L, R>; }
};
// The test of a comparison of pure arithmetic; null for other conditions.
code::TestFn test_for(const code::Expr& condition) {
    const auto* b = ast::get_if<ast::BinaryOp>(*condition.source);
    if (b == nullptr || condition.run == &Run::chain)
        return nullptr;
    if (b->op == TokenKind::And || b->op == TokenKind::Or) {
        const auto& logic = static_cast<const code::Logic&>(condition);
        if (logic.left_test == nullptr || logic.right_test == nullptr)
            return nullptr;
        return b->op == TokenKind::And ? &Run::test_logic<TokenKind::And>
                                       : &Run::test_logic<TokenKind::Or>;
    }
    const auto& node = static_cast<const code::Binary&>(condition);
    if (node.left->num == nullptr || node.right->num == nullptr)
        return nullptr;
    return by_comparison(b->op, code::TestFn{nullptr}, [&]<TokenKind Op>() {
        return by_shapes<Op, TestOf>(*node.left, *node.right);
    });
}

// if and while with their condition's test inlined, for the common shapes of comparison; with
// the node's test otherwise.
template <TokenKind Op, class L, class R> struct IfOf {
    static code::StmtFn get() { return &Run::if_<Run::InlineTest<&Run::test<Op, L, R>>>; }
};
template <TokenKind Op, class L, class R> struct WhileOf {
    static code::StmtFn get() { return &Run::while_<Run::InlineTest<&Run::test<Op, L, R>>>; }
};
// The shapes inlined: a variable against a variable or an integer literal, and any two trees of
// pure arithmetic (elements, lengths, operators), whose own functions the test calls.
template <TokenKind Op, template <TokenKind, class, class> class Fn>
code::StmtFn by_operands(const code::Expr& left, const code::Expr& right, code::StmtFn otherwise) {
    if (left.run == &Run::variable) {
        if (right.run == &Run::variable)
            return Fn<Op, Run::NumVar, Run::NumVar>::get();
        if (right.run == &Run::int_constant)
            return Fn<Op, Run::NumVar, Run::NumInt>::get();
        if (!is_leaf(right))
            return Fn<Op, Run::NumVar, Run::NumAny>::get();
        return otherwise;
    }
    if (is_leaf(left) || is_leaf(right))
        return otherwise;
    return Fn<Op, Run::NumAny, Run::NumAny>::get();
}
template <template <TokenKind, class, class> class Fn>
code::StmtFn with_test(const code::Expr& condition, code::StmtFn otherwise) {
    const auto* b = ast::get_if<ast::BinaryOp>(*condition.source);
    if (b == nullptr || condition.run == &Run::chain || b->op == TokenKind::And ||
        b->op == TokenKind::Or)
        return otherwise;
    const auto& node = static_cast<const code::Binary&>(condition);
    if (node.left->num == nullptr || node.right->num == nullptr)
        return otherwise;
    return by_comparison(b->op, otherwise, [&]<TokenKind Op>() {
        return by_operands<Op, Fn>(*node.left, *node.right, otherwise);
    });
}

bool is_arithmetic(TokenKind op) {
    return op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star ||
           op == TokenKind::Slash || op == TokenKind::Percent;
}

// Fn's function for left op right, op one of + - * / %.
template <template <TokenKind, class, class> class Fn>
auto by_arithmetic(TokenKind op, const code::Expr& left, const code::Expr& right) {
    switch (op) {
    case TokenKind::Plus:
        return by_shapes<TokenKind::Plus, Fn>(left, right);
    case TokenKind::Minus:
        return by_shapes<TokenKind::Minus, Fn>(left, right);
    case TokenKind::Star:
        return by_shapes<TokenKind::Star, Fn>(left, right);
    case TokenKind::Percent:
        return by_shapes<TokenKind::Percent, Fn>(left, right);
    default:
        return by_shapes<TokenKind::Slash, Fn>(left, right);
    }
}

template <TokenKind Op, class L, class R> struct NumOf {
    static code::NumFn get() { return &Run::num_binary<Op, L, R>; }
};
// name = pure arithmetic: the value's operator and operand shapes inlined into the assignment.
template <TokenKind Op, class L, class R> struct AssignOf {
    static code::StmtFn get() { return &Run::assign_num<&Run::num_binary<Op, L, R>>; }
};
// One operator of pure arithmetic between leaves, as a value.
template <TokenKind Op, class L, class R> struct ArithmeticOf {
    static code::ExprFn get() { return &Run::arithmetic<Op, L, R>; }
};

// The pure arithmetic of left op right; null when op is not + - * / % or an operand is not pure.
code::NumFn num_fn(TokenKind op, const code::Expr& left, const code::Expr& right) {
    if (!is_arithmetic(op) || left.num == nullptr || right.num == nullptr)
        return nullptr;
    return by_arithmetic<NumOf>(op, left, right);
}

// x op= pure arithmetic, for the four compound operators, by the shape of the value.
template <TokenKind Op> code::StmtFn compound_by_shape(const code::Expr& value) {
    if (value.run == &Run::variable)
        return &Run::compound_num<Op, Run::NumVar>;
    if (value.run == &Run::int_constant)
        return &Run::compound_num<Op, Run::NumInt>;
    if (value.run == &Run::float_constant)
        return &Run::compound_num<Op, Run::NumFloat>;
    return &Run::compound_num<Op, Run::NumAny>;
}
code::StmtFn compound_fn(TokenKind op, const code::Expr& value) {
    switch (op) {
    case TokenKind::Plus:
        return compound_by_shape<TokenKind::Plus>(value);
    case TokenKind::Minus:
        return compound_by_shape<TokenKind::Minus>(value);
    case TokenKind::Star:
        return compound_by_shape<TokenKind::Star>(value);
    default:
        return compound_by_shape<TokenKind::Slash>(value);
    }
}

TokenKind arithmetic_of(TokenKind compound) {
    switch (compound) {
    case TokenKind::PlusAssign:
        return TokenKind::Plus;
    case TokenKind::MinusAssign:
        return TokenKind::Minus;
    case TokenKind::StarAssign:
        return TokenKind::Star;
    default:
        return TokenKind::Slash;
    }
}
} // namespace
} // namespace marrow
