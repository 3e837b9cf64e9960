// compile_shapes.cpp: the choice of a node's function by the shapes of its operands: the fast
// paths. The compiler (compile.cpp) gives every node its general function; the functions at the
// end of this file replace it where the node's shape has a faster one.
//
// Every fast path: the node and shape it is chosen for, the guard its function checks when it
// runs, and what runs when the guard fails. "Leaf" is a variable or a number literal; "pure" is
// pure arithmetic (code::NumFn): + - * / % over leaves, variable[key] with a key below, and
// len(variable), which run no script code and have no effect.
//
//  node            shape                           guard when run              otherwise
//  --------------  ------------------------------  --------------------------  -------------------
//  Binary          comparison or + - * / % of      both numbers and no         binary_op, with the
//    binary<Op>      anything (a left variable       report (no division by      values evaluated
//                    read in place next to a leaf)   zero)
//  Binary          + - * / % of two leaves         numbers, no report          binary_any
//    arithmetic<Op>  (numeric: of deeper pure)
//  Logic           `and`/`or` of two tested        both sides tested           binary_any
//    (left_test)     comparisons
//  Chain           a long chain (structural)       both sides numbers, the     binary_op
//    chain<true>                                     operator cannot report
//  Index           variable[string literal],       a dict holding the key, an  index_value, which
//    index_in_place  variable[integer literal],      array and an index in       reports; index
//    (m.x
//                    variable[variable],             range, no module bound      and an undefined
//                    variable[pure]                                              name)
//  Index, Call     as pure (num_index, num_len)    a number found, no trace    the node's own run
//  Call            a user function by name;        no runtime trace            run_call
//                    0-3 arguments in the call
//  Assign          name = pure binary              a number, a binding of      assign
//    assign_num                                      this call
//  Assign          name = push(name, item that     the variable's array held   assign
//    assign_push     runs no code), no locations     by it alone, no trace
//  Assign          name = [pure, ...] of 1-4       the variable's array held   assign
//    assign_rebuilt  items, no locations             by it alone, as long, all
//                                                    items numbers, no trace
//  Assign          name = name + x, no locations   a string held by the        binary_op on the
//    assign_concat   (also assign_num's fallback)    variable alone, x a         values read, then
//                                                    string, no trace, no step   the assignment
//                                                    budget, within limits
//  CompoundAssign  x op= pure                      numbers, a binding of this  compound_assign
//    compound_num                                    call, no report
//  CompoundAssign  x op= call                      x a number bound in this    compound_finish on
//    compound_call                                   call before and after, a    the values read
//                                                    number given, no report
//  CompoundAssign  x += a + b                      three strings, no step      binary_op on the
//    compound_concat                                 budget, within limits       values evaluated
//  If, While       comparison of pure (test)       numbers                     the condition's
//    InlineTest      inlined for leaf shapes                                     value, in full
//  For (ForRange)  for v in a..b (compile.cpp)     none: counts the range      (the same errors)
//
// With fast paths off (InterpreterOptions::fast_paths) none of these is chosen, and a range
// loop builds its array; the script suite runs once more that way, with the same output.
#include "interpreter/compile_shapes.hpp"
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
    case TokenKind::Power: // rare: the general path
    case TokenKind::And:   // a Logic node
    case TokenKind::Or:
        return nullptr;
    default:
        assert(false && "not a binary operator");
        return nullptr;
    }
}

template <class L> code::ExprFn binary_for_right(TokenKind op, const code::Expr& right) {
    if (right.kind() == code::ExprKind::Variable)
        return binary_for<L, Run::VarOperand>(op);
    if (right.kind() == code::ExprKind::IntConstant)
        return binary_for<L, Run::IntOperand>(op);
    if (right.kind() == code::ExprKind::FloatConstant)
        return binary_for<L, Run::FloatOperand>(op);
    return binary_for<L, Run::AnyOperand>(op);
}

bool is_leaf(const code::Expr& e) {
    return e.kind() == code::ExprKind::Variable || e.kind() == code::ExprKind::IntConstant ||
           e.kind() == code::ExprKind::FloatConstant || e.kind() == code::ExprKind::Argument;
}

// Leaves, literals, pure arithmetic and elements read in place: evaluating them calls no function
// of the script's and changes no variable.
bool runs_no_code(const code::Expr& e) {
    if (is_leaf(e) || e.kind() == code::ExprKind::Constant || e.num != nullptr)
        return true;
    if (e.kind() != code::ExprKind::Index)
        return false;
    const auto& index = code::get<code::Index>(e);
    return index.object->kind() == code::ExprKind::Variable &&
           (is_leaf(*index.index) || index.index->kind() == code::ExprKind::Constant ||
            index.index->num != nullptr);
}

// A left operand is read in place only when the right one runs no code that could change it.
code::ExprFn binary_fn(TokenKind op, const code::Expr& left, const code::Expr& right) {
    code::ExprFn fn = left.kind() == code::ExprKind::Variable && is_leaf(right)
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
    if (right.kind() == code::ExprKind::Variable)
        return Fn<Op, L, Run::NumVar>::get();
    if (right.kind() == code::ExprKind::IntConstant)
        return Fn<Op, L, Run::NumInt>::get();
    if (right.kind() == code::ExprKind::FloatConstant)
        return Fn<Op, L, Run::NumFloat>::get();
    if (right.kind() == code::ExprKind::Argument)
        return Fn<Op, L, Run::NumArg>::get();
    return Fn<Op, L, Run::NumAny>::get();
}
template <TokenKind Op, template <TokenKind, class, class> class Fn>
auto by_shapes(const code::Expr& left, const code::Expr& right) {
    if (left.kind() == code::ExprKind::Variable)
        return by_right<Op, Fn, Run::NumVar>(right);
    if (left.kind() == code::ExprKind::IntConstant)
        return by_right<Op, Fn, Run::NumInt>(right);
    if (left.kind() == code::ExprKind::FloatConstant)
        return by_right<Op, Fn, Run::NumFloat>(right);
    if (left.kind() == code::ExprKind::Argument)
        return by_right<Op, Fn, Run::NumArg>(right);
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
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
    case TokenKind::Power:
    case TokenKind::And:
    case TokenKind::Or:
        return otherwise;
    default:
        assert(false && "not a binary operator");
        return otherwise;
    }
}

template <TokenKind Op, class L, class R> struct TestOf {
    static code::TestFn get() { return &Run::test<Op, L, R>; }
};
// The test of a comparison of pure arithmetic; null for other conditions.
code::TestFn test_for(const code::Expr& condition) {
    if (condition.kind() == code::ExprKind::Logic) {
        const auto& logic = code::get<code::Logic>(condition);
        if (logic.left_test == nullptr || logic.right_test == nullptr)
            return nullptr;
        return logic.op == TokenKind::And ? &Run::test_logic<TokenKind::And>
                                          : &Run::test_logic<TokenKind::Or>;
    }
    if (condition.kind() != code::ExprKind::Binary)
        return nullptr;
    const auto& node = code::get<code::Binary>(condition);
    if (node.left->num == nullptr || node.right->num == nullptr)
        return nullptr;
    return by_comparison(node.op, code::TestFn{nullptr}, [&]<TokenKind Op>() {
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
    if (left.kind() == code::ExprKind::Variable) {
        if (right.kind() == code::ExprKind::Variable)
            return Fn<Op, Run::NumVar, Run::NumVar>::get();
        if (right.kind() == code::ExprKind::IntConstant)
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
    if (condition.kind() != code::ExprKind::Binary)
        return otherwise;
    const auto& node = code::get<code::Binary>(condition);
    if (node.left->num == nullptr || node.right->num == nullptr)
        return otherwise;
    return by_comparison(node.op, otherwise, [&]<TokenKind Op>() {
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
    case TokenKind::Slash:
        return by_shapes<TokenKind::Slash, Fn>(left, right);
    default:
        assert(false && "not an arithmetic operator");
        return decltype(by_shapes<TokenKind::Slash, Fn>(left, right)){nullptr};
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

// The operators of pure arithmetic.
template <TokenKind Op>
constexpr bool is_arithmetic_op =
    Op == TokenKind::Plus || Op == TokenKind::Minus || Op == TokenKind::Star ||
    Op == TokenKind::Slash || Op == TokenKind::Percent;

// Assignments of two operators over leaves (x = x + y * 0.5, y = y * a + b): the inner operator
// is inlined into the outer one, so the statement calls no function of its own. The inner
// operator is one of + - * /, with a variable on at least one side.
bool one_operator_of_leaves(const code::Expr& e) {
    if (e.kind() != code::ExprKind::Binary || e.num == nullptr)
        return false;
    const auto& b = code::get<code::Binary>(e);
    return is_leaf(*b.left) && is_leaf(*b.right);
}
template <class Make, TokenKind InnerOp>
code::StmtFn by_inner_leaves(const code::Binary& inner, Make make) {
    const code::ExprKind a = inner.left->kind();
    const code::ExprKind b = inner.right->kind();
    using K = code::ExprKind;
    if (a == K::Variable && b == K::Variable)
        return make.template operator()<Run::NumOp<InnerOp, Run::NumVar, Run::NumVar>>();
    if (a == K::Variable && b == K::IntConstant)
        return make.template operator()<Run::NumOp<InnerOp, Run::NumVar, Run::NumInt>>();
    if (a == K::Variable && b == K::FloatConstant)
        return make.template operator()<Run::NumOp<InnerOp, Run::NumVar, Run::NumFloat>>();
    if (a == K::IntConstant && b == K::Variable)
        return make.template operator()<Run::NumOp<InnerOp, Run::NumInt, Run::NumVar>>();
    if (a == K::FloatConstant && b == K::Variable)
        return make.template operator()<Run::NumOp<InnerOp, Run::NumFloat, Run::NumVar>>();
    return nullptr;
}
template <class Make> code::StmtFn by_inner(const code::Binary& inner, Make make) {
    switch (inner.op) {
    case TokenKind::Plus:
        return by_inner_leaves<Make, TokenKind::Plus>(inner, make);
    case TokenKind::Minus:
        return by_inner_leaves<Make, TokenKind::Minus>(inner, make);
    case TokenKind::Star:
        return by_inner_leaves<Make, TokenKind::Star>(inner, make);
    case TokenKind::Slash:
        return by_inner_leaves<Make, TokenKind::Slash>(inner, make);
    default:
        return nullptr;
    }
}
// `other` op inner, or inner op `other` (InnerLeft), `other` a leaf.
template <TokenKind Op, bool InnerLeft>
code::StmtFn fused_with(const code::Expr& other, const code::Binary& inner) {
    auto make_with = [&]<class Other>() {
        return by_inner(inner, [&]<class Inner>() -> code::StmtFn {
            if constexpr (InnerLeft)
                return &Run::assign_num<&Run::num_binary<Op, Inner, Other>>;
            else
                return &Run::assign_num<&Run::num_binary<Op, Other, Inner>>;
        });
    };
    switch (other.kind()) {
    case code::ExprKind::Variable:
        return make_with.template operator()<Run::NumVar>();
    case code::ExprKind::IntConstant:
        return make_with.template operator()<Run::NumInt>();
    case code::ExprKind::FloatConstant:
        return make_with.template operator()<Run::NumFloat>();
    default:
        return nullptr;
    }
}
template <TokenKind Op> code::StmtFn fused_sides(const code::Expr& left, const code::Expr& right) {
    if (is_leaf(left) && one_operator_of_leaves(right))
        return fused_with<Op, false>(left, code::get<code::Binary>(right));
    if (is_leaf(right) && one_operator_of_leaves(left))
        return fused_with<Op, true>(right, code::get<code::Binary>(left));
    return nullptr;
}
code::StmtFn fused_assign(TokenKind op, const code::Expr& left, const code::Expr& right) {
    return with_binary_op(op, [&]<TokenKind Op>() -> code::StmtFn {
        if constexpr (is_arithmetic_op<Op> && Op != TokenKind::Percent)
            return fused_sides<Op>(left, right);
        else
            return nullptr;
    });
}

// x = x op value, value pure: x is read and written in its cell once.
template <TokenKind Op> code::StmtFn self_assign_by_shape(const code::Expr& value) {
    switch (value.kind()) {
    case code::ExprKind::Variable:
        return &Run::assign_self<Op, Run::NumVar>;
    case code::ExprKind::IntConstant:
        return &Run::assign_self<Op, Run::NumInt>;
    case code::ExprKind::FloatConstant:
        return &Run::assign_self<Op, Run::NumFloat>;
    default:
        break;
    }
    if (one_operator_of_leaves(value))
        if (code::StmtFn fused = by_inner(code::get<code::Binary>(value), []<class Inner>() {
                return &Run::assign_self<Op, Inner>;
            }))
            return fused;
    return &Run::assign_self<Op, Run::NumAny>;
}
code::StmtFn self_assign(TokenKind op, const code::Expr& value) {
    return with_binary_op(op, [&]<TokenKind Op>() -> code::StmtFn {
        if constexpr (is_arithmetic_op<Op>)
            return self_assign_by_shape<Op>(value);
        else
            return nullptr;
    });
}

// The pure arithmetic of left op right; null when op is not + - * / % or an operand is not pure.
code::NumFn num_fn(TokenKind op, const code::Expr& left, const code::Expr& right) {
    if (!is_arithmetic(op) || left.num == nullptr || right.num == nullptr)
        return nullptr;
    return by_arithmetic<NumOf>(op, left, right);
}

// x op= pure arithmetic, for the four compound operators, by the shape of the value.
template <TokenKind Op> code::StmtFn compound_by_shape(const code::Expr& value) {
    if (value.kind() == code::ExprKind::Variable)
        return &Run::compound_num<Op, Run::NumVar>;
    if (value.kind() == code::ExprKind::IntConstant)
        return &Run::compound_num<Op, Run::NumInt>;
    if (value.kind() == code::ExprKind::FloatConstant)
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
    case TokenKind::Slash:
        return compound_by_shape<TokenKind::Slash>(value);
    default:
        assert(false && "not the operator of a compound assignment");
        return &Run::compound_assign;
    }
}

// x op= call, for the four compound operators.
code::StmtFn compound_call_fn(TokenKind op) {
    switch (op) {
    case TokenKind::Plus:
        return &Run::compound_call<TokenKind::Plus>;
    case TokenKind::Minus:
        return &Run::compound_call<TokenKind::Minus>;
    case TokenKind::Star:
        return &Run::compound_call<TokenKind::Star>;
    case TokenKind::Slash:
        return &Run::compound_call<TokenKind::Slash>;
    default:
        assert(false && "not the operator of a compound assignment");
        return &Run::compound_assign;
    }
}

// A call of a user function or a builtin with few arguments, which are evaluated into an array
// of the call's own; null for more arguments.
template <bool Located, bool Builtin> code::ExprFn fixed_call_of(std::size_t count) {
    switch (count) {
    case 0:
        return &Run::call_fixed<0, Located, Builtin>;
    case 1:
        return &Run::call_fixed<1, Located, Builtin>;
    case 2:
        return &Run::call_fixed<2, Located, Builtin>;
    case 3:
        return &Run::call_fixed<3, Located, Builtin>;
    default:
        return nullptr;
    }
}
code::ExprFn fixed_call_fn(std::size_t count, bool builtin, bool located) {
    if (located)
        return builtin ? fixed_call_of<true, true>(count) : fixed_call_of<true, false>(count);
    return builtin ? fixed_call_of<false, true>(count) : fixed_call_of<false, false>(count);
}

// push(name, item) of the builtin, with an item that runs no script code.
bool pushes_onto(const code::Call& c, Symbol name) {
    return c.module == no_symbol && c.builtin != nullptr && c.args.size() == 2 &&
           symbol_name(c.name) == "push" && c.args[0]->kind() == code::ExprKind::Variable &&
           code::get<code::Variable>(c.args[0])->name == name && runs_no_code(*c.args[1]);
}

} // namespace

namespace shapes {

void leaf(code::Expr& n) {
    switch (n.kind()) {
    case code::ExprKind::IntConstant:
        n.num = &Run::num_int_constant;
        return;
    case code::ExprKind::FloatConstant:
        n.num = &Run::num_float_constant;
        return;
    case code::ExprKind::Variable:
        n.num = &Run::num_variable;
        return;
    case code::ExprKind::Argument:
        n.num = &Run::num_argument;
        return;
    default:
        assert(false && "not a leaf");
        return;
    }
}

void binary(code::Binary& n) {
    n.run = binary_fn(n.op, *n.left, *n.right);
    n.num = num_fn(n.op, *n.left, *n.right);
    // Pure arithmetic runs as a whole.
    if (n.num != nullptr)
        n.run = is_leaf(*n.left) && is_leaf(*n.right)
                    ? by_arithmetic<ArithmeticOf>(n.op, *n.left, *n.right)
                    : &Run::numeric;
}

void logic(code::Logic& n) {
    n.left_test = test_for(*n.left);
    n.right_test = test_for(*n.right);
}

void chain(code::Chain& n) {
    n.run = &Run::chain<true>;
}

void index(code::Index& n) {
    if (n.object->kind() != code::ExprKind::Variable)
        return;
    if (n.index->kind() == code::ExprKind::Constant) {
        n.run = &Run::index_in_place<Run::ConstantKey>;
        n.num = &Run::num_index<Run::ConstantKey>;
        if (const Value& key = *code::get<code::Constant>(*n.index).value;
            key.is(ValueKind::String)) {
            n.field = key.as_string();
            n.num = &Run::num_field;
        }
    } else if (n.index->kind() == code::ExprKind::IntConstant) {
        n.run = &Run::index_in_place<Run::IntKey>;
        n.num = &Run::num_index<Run::IntKey>;
    } else if (n.index->kind() == code::ExprKind::Variable) {
        n.run = &Run::index_in_place<Run::VariableKey>;
        n.num = &Run::num_index<Run::VariableKey>;
    } else if (n.index->num != nullptr) {
        n.run = &Run::index_in_place<Run::PureKey>;
        n.num = &Run::num_index<Run::PureKey>;
    }
}

void call(code::Call& n, bool located) {
    if (n.module != no_symbol)
        return;
    if (n.builtin != nullptr && n.args.size() == 1 &&
        n.args[0]->kind() == code::ExprKind::Variable && symbol_name(n.name) == "len")
        n.num = &Run::num_len;
    if (n.builtin != nullptr && n.args.size() == 1 && n.args[0]->num != nullptr &&
        symbol_name(n.name) == "sqrt")
        n.num = &Run::num_sqrt;
    if (n.builtin == nullptr) // a user function, or no function
        n.run = located ? &Run::located_user_call : &Run::user_call;
    if (code::ExprFn fixed = fixed_call_fn(n.args.size(), n.builtin != nullptr, located))
        n.run = fixed;
}

void pure_call(code::Call& n) {
    if (n.module != no_symbol || n.builtin != nullptr ||
        n.run != fixed_call_fn(n.args.size(), false, false) || n.run == nullptr)
        return;
    for (const code::Expr* arg : n.args)
        if (arg->num == nullptr)
            return;
    switch (n.args.size()) {
    case 0:
        n.num = &Run::num_pure_call<0>;
        return;
    case 1:
        n.num = &Run::num_pure_call<1>;
        return;
    case 2:
        n.num = &Run::num_pure_call<2>;
        return;
    default:
        n.num = &Run::num_pure_call<3>;
        return;
    }
}

void assign(code::Assign& n, bool located) {
    if (n.value->num != nullptr && n.value->kind() == code::ExprKind::Binary) {
        const auto& b = code::get<code::Binary>(*n.value);
        n.run = by_arithmetic<AssignOf>(b.op, *b.left, *b.right);
        if (code::StmtFn fused = fused_assign(b.op, *b.left, *b.right))
            n.run = fused;
        if (b.left->kind() == code::ExprKind::Variable &&
            code::get<code::Variable>(*b.left).name == n.name)
            if (code::StmtFn self = self_assign(b.op, *b.right))
                n.run = self;
    }
    if (n.value->kind() == code::ExprKind::Call && !located &&
        pushes_onto(code::get<code::Call>(*n.value), n.name))
        n.run = &Run::assign_push;
    if (n.value->num == nullptr && !located && Run::concat_onto(n))
        n.run = &Run::assign_concat;
    if (n.value->kind() == code::ExprKind::List && !located) {
        const auto& items = code::get<code::List>(*n.value).items;
        if (!items.empty() && items.size() <= Run::rebuilt_items &&
            std::all_of(items.begin(), items.end(),
                        [](const code::Expr* item) { return item->num != nullptr; }))
            n.run = &Run::assign_rebuilt;
    }
}

void compound(code::CompoundAssign& n) {
    if (n.value->num != nullptr)
        n.run = compound_fn(n.op, *n.value);
    else if (n.op == TokenKind::Plus && n.value->kind() == code::ExprKind::Binary &&
             code::get<code::Binary>(*n.value).op == TokenKind::Plus)
        n.run = &Run::compound_concat;
    else if (n.value->kind() == code::ExprKind::Call)
        n.run = compound_call_fn(n.op);
}

void if_(code::If& n) {
    n.test = test_for(*n.condition);
    n.run = with_test<IfOf>(*n.condition, n.run);
}

code::TestFn test(const code::Expr& condition) {
    return test_for(condition);
}

void while_(code::While& n) {
    n.test = test_for(*n.condition);
    n.run = with_test<WhileOf>(*n.condition, n.run);
}

} // namespace shapes
} // namespace marrow
