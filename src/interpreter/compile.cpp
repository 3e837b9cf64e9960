// compile.cpp: the syntax tree to the compiled form (code.hpp), and the functions that run its
// nodes. Each node's function is chosen here once, for the node's shape; the general cases fall
// back on the interpreter's operations (binary_op, index_value, the call dispatch).
#include "interpreter/code.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/convert.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <new>
#include <type_traits>
#include <vector>

namespace marrow {

code::Unit::~Unit() = default;

// The node functions: friends of the interpreter, each running one shape of node.
struct CodeRunner {
    using In = Interpreter;

    [[gnu::always_inline]] static void block(const code::Block& b, In& in) { in.run_block(b); }

    static Value eval(const code::Expr* e, In& in) { return e->run(*e, in); }

    // Literals and names.

    static Value constant(const code::Expr& e, In&) {
        return *static_cast<const code::Constant&>(e).value;
    }
    static Value int_constant(const code::Expr& e, In&) {
        return Value::number(static_cast<const code::IntConstant&>(e).value);
    }
    static Value float_constant(const code::Expr& e, In&) {
        return Value::float_(static_cast<const code::FloatConstant&>(e).value);
    }
    static Value variable(const code::Expr& e, In& in) {
        const Symbol name = static_cast<const code::Variable&>(e).name;
        if (const Value* v = in.read_known(name))
            return *v;
        in.at_expr_ = e.source;
        return in.undefined_variable(name);
    }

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
            const Symbol name = static_cast<const code::Variable*>(e)->name;
            if (const Value* at = in.read_known(name)) [[likely]]
                return at;
            in.at_expr_ = e->source;
            hold = in.undefined_variable(name);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value* at, Value&) { return *at; }
    };
    struct IntOperand {
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In&, Value& hold) {
            hold = Value::number(static_cast<const code::IntConstant*>(e)->value);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value*, Value& hold) { return hold; }
    };
    struct FloatOperand {
        [[gnu::always_inline]] static const Value* fetch(const code::Expr* e, In&, Value& hold) {
            hold = Value::float_(static_cast<const code::FloatConstant*>(e)->value);
            return &hold;
        }
        [[gnu::always_inline]] static Value pass(const Value*, Value& hold) { return hold; }
    };

    // Pure arithmetic (code::NumFn). The operands by their shape, read in place.
    [[gnu::always_inline]] static code::Num num_of(const Value& v) {
        if (v.is(ValueKind::Number)) [[likely]]
            return code::Num::integer(v.as_number());
        if (v.is(ValueKind::Float))
            return code::Num::floating(v.as_float());
        return {};
    }
    [[gnu::always_inline]] static Value boxed(code::Num n) {
        return n.kind == code::Num::Int ? Value::number(n.i) : Value::float_(n.f);
    }
    // integer(): the operand as an integer when it is one, for the integer path tried first;
    // false where it cannot be one.
    struct NumVar {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            const Value* v = in.read_known(static_cast<const code::Variable*>(e)->name);
            return v != nullptr ? num_of(*v) : code::Num{};
        }
        [[gnu::always_inline]] static bool integer(const code::Expr* e, In& in, std::int64_t& out) {
            const Value* v = in.read_known(static_cast<const code::Variable*>(e)->name);
            if (v == nullptr || !v->is(ValueKind::Number))
                return false;
            out = v->as_number();
            return true;
        }
    };
    struct NumInt {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In&) {
            return code::Num::integer(static_cast<const code::IntConstant*>(e)->value);
        }
        [[gnu::always_inline]] static bool integer(const code::Expr* e, In&, std::int64_t& out) {
            out = static_cast<const code::IntConstant*>(e)->value;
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
            return code::Num::floating(static_cast<const code::FloatConstant*>(e)->value);
        }
    };
    struct NumAny : NoInteger {
        [[gnu::always_inline]] static code::Num num(const code::Expr* e, In& in) {
            return e->num(*e, in);
        }
    };

    static code::Num num_variable(const code::Expr& e, In& in) { return NumVar::num(&e, in); }
    static code::Num num_int_constant(const code::Expr& e, In& in) { return NumInt::num(&e, in); }
    static code::Num num_float_constant(const code::Expr& e, In& in) {
        return NumFloat::num(&e, in);
    }
    // An element that index_value would give without a report; a module's name (m.x) is left to
    // the general path.
    template <class Key> static code::Num num_index(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Index&>(e);
        if (!in.modules_.empty())
            return {};
        Value hold;
        const Value* object = in.read_known(static_cast<const code::Variable*>(node.object)->name);
        const Value* key = Key::peek(node.index, in, hold);
        if (object == nullptr || key == nullptr)
            return {};
        if (object->is(ValueKind::Array) && key->is(ValueKind::Number)) {
            const std::vector<Value>& items = object->as_array();
            const std::int64_t i = key->as_number();
            if (i >= 0 && static_cast<std::uint64_t>(i) < items.size())
                return num_of(items[static_cast<std::size_t>(i)]);
        } else if (object->is(ValueKind::Dict) && key->is(ValueKind::String)) {
            if (const Value* found = find_entry<Key>(node, *object, *key))
                return num_of(*found);
        }
        return {};
    }
    // The entry of a dict read by a key of this shape; a string literal key starts at the node's
    // hint.
    template <class Key>
    [[gnu::always_inline]] static const Value* find_entry(const code::Index& node,
                                                          const Value& dict, const Value& key) {
        if constexpr (std::is_same_v<Key, ConstantKey>)
            return dict.as_dict().find(key.as_string(), node.hint);
        else
            return dict.as_dict().find(key.as_string());
    }

    // len(variable), read in place. Not with the runtime trace on, which shows every call.
    static code::Num num_len(const code::Expr& e, In& in) {
        const auto& call = static_cast<const code::Call&>(e);
        if (runtime_debug())
            return {};
        const Value* v = in.read_known(static_cast<const code::Variable*>(call.args[0])->name);
        return v != nullptr ? num_of(length_of(*v)) : code::Num{};
    }

    // + - * / %, as binary_op computes them: integers wrap, a float on either side makes both
    // floats. None where binary_op would report (a division or integer modulo by zero; an
    // integer division or modulo by a negative number, which has its own rule, is left to it
    // too).
    template <TokenKind Op>
    [[gnu::always_inline]] static code::Num num_apply(code::Num a, code::Num b) {
        if (a.kind == code::Num::Int && b.kind == code::Num::Int) [[likely]] {
            switch (Op) {
            case TokenKind::Plus:
                return code::Num::integer(wrapping_add(a.i, b.i));
            case TokenKind::Minus:
                return code::Num::integer(wrapping_sub(a.i, b.i));
            case TokenKind::Star:
                return code::Num::integer(wrapping_mul(a.i, b.i));
            case TokenKind::Percent:
                return b.i > 0 ? code::Num::integer(a.i % b.i) : code::Num{};
            default:
                return b.i > 0 ? code::Num::integer(a.i / b.i) : code::Num{};
            }
        }
        if (a.kind == code::Num::None || b.kind == code::Num::None)
            return {};
        const double x = a.as_double();
        const double y = b.as_double();
        switch (Op) {
        case TokenKind::Plus:
            return code::Num::floating(x + y);
        case TokenKind::Minus:
            return code::Num::floating(x - y);
        case TokenKind::Star:
            return code::Num::floating(x * y);
        case TokenKind::Percent:
            return code::Num::floating(std::fmod(x, y));
        default:
            return y != 0.0 ? code::Num::floating(x / y) : code::Num{};
        }
    }
    template <TokenKind Op, class L, class R>
    [[gnu::always_inline]] static code::Num num_binary(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Binary&>(e);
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
    static Value numeric(const code::Expr& e, In& in) {
        if (const code::Num n = e.num(e, in); n.kind != code::Num::None) [[likely]]
            return boxed(n);
        return binary_any(e, in);
    }

    template <TokenKind Op, class L, class R> static int test(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Binary&>(e);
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
        const double x = a.as_double();
        const double y = b.as_double();
        if constexpr (Op == TokenKind::Equal)
            return floats_equal(x, y);
        else if constexpr (Op == TokenKind::NotEqual)
            return floats_unequal(x, y);
        else
            return compare<Op>(x, y);
    }
    // Both sides are tested, as both sides of `and` and `or` are always evaluated: a side that
    // cannot be tested sends the whole condition to the general path, which reports its error.
    template <TokenKind Op> static int test_logic(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Logic&>(e);
        const int a = node.left_test(*node.left, in);
        if (a < 0)
            return -1;
        const int b = node.right_test(*node.right, in);
        if (b < 0)
            return -1;
        return Op == TokenKind::And ? a & b : a | b;
    }
    template <TokenKind Op, class T> [[gnu::always_inline]] static bool compare(T a, T b) {
        switch (Op) {
        case TokenKind::Less:
            return a < b;
        case TokenKind::Greater:
            return a > b;
        case TokenKind::LessEqual:
            return a <= b;
        case TokenKind::GreaterEqual:
            return a >= b;
        case TokenKind::Equal:
            return a == b;
        default:
            return a != b;
        }
    }

    // name = pure arithmetic: the number is stored without a Value made on the way. Fn computes
    // it: the value's own num function, inlined. The common case, a number over a number bound
    // in this call, calls nothing; the others leave by tail calls, so the common one saves no
    // registers.
    template <code::Num (*Fn)(const code::Expr&, In&)>
    static void assign_num(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Assign&>(s);
        const code::Num n = Fn(*node.value, in);
        if (n.kind == code::Num::None) [[unlikely]]
            return assign(s, in);
        Value* target = in.bound_here(node.name);
        if (target == nullptr || target->has_payload()) [[unlikely]]
            return store_number(in, node.name, n);
        target->assign_plain(boxed(n));
    }
    [[gnu::noinline]] static void store_number(In& in, Symbol name, code::Num n) {
        if (Value* target = in.write_target(name))
            *target = boxed(n);
        else
            in.bind_variable(name, boxed(n));
    }

    // The integer and float cases that cannot fail, with the operator known; false otherwise.
    // + - * / % follow the rules of pure arithmetic (num_apply).
    template <TokenKind Op>
    [[gnu::always_inline]] static bool fast_binary(const Value& a, const Value& b, Value& out) {
        if constexpr (Op == TokenKind::Plus || Op == TokenKind::Minus || Op == TokenKind::Star ||
                      Op == TokenKind::Slash || Op == TokenKind::Percent) {
            const code::Num n = num_apply<Op>(num_of(a), num_of(b));
            if (n.kind == code::Num::None)
                return false;
            out = boxed(n);
            return true;
        } else if constexpr (Op == TokenKind::Power || Op == TokenKind::And ||
                             Op == TokenKind::Or) {
            return false;
        } else { // the comparisons
            if (a.is(ValueKind::Number) && b.is(ValueKind::Number)) {
                out = total_integer_op(a.as_number(), Op, b.as_number());
                return true;
            }
            if (a.is(ValueKind::Float) && b.is(ValueKind::Float) && Op != TokenKind::Equal &&
                Op != TokenKind::NotEqual) {
                out = ordering_op(a.as_float(), Op, b.as_float());
                return true;
            }
            return false;
        }
    }

    template <TokenKind Op, class L, class R> static Value binary(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Binary&>(e);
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
        in.at_expr_ = e.source;
        return in.binary_op(L::pass(left, left_hold), Op, R::pass(right, right_hold));
    }

    static Value chain(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Chain&>(e);
        Value value = eval(node.first, in);
        for (const code::Link& link : node.links) {
            // Both sides run even for `and` and `or`: the language does not short-circuit.
            if (value.is_error())
                return value;
            Value right = eval(link.right, in);
            if (right.is_error())
                return right;
            if (value.is(ValueKind::Number) && right.is(ValueKind::Number)) {
                if (Value result = total_integer_op(value.as_number(), link.op, right.as_number());
                    !result.is_null()) {
                    value = std::move(result);
                    continue;
                }
            }
            in.at_expr_ = link.source;
            value = in.binary_op(std::move(value), link.op, std::move(right));
        }
        return value;
    }

    // Every other operator (and, or, **): the operator read from the node.
    static Value binary_any(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Binary&>(e);
        Value left = eval(node.left, in);
        if (left.is_error())
            return left;
        Value right = eval(node.right, in);
        if (right.is_error())
            return right;
        in.at_expr_ = e.source;
        return in.binary_op(std::move(left), node.op, std::move(right));
    }

    static Value unary(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Unary&>(e);
        Value operand = eval(node.operand, in);
        if (operand.is_error())
            return operand;
        in.at_expr_ = e.source;
        return in.unary_op(node.op, std::move(operand));
    }

    static Value array(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::List&>(e);
        std::vector<Value> items;
        items.reserve(node.items.size());
        for (const code::Expr* item : node.items) {
            Value v = eval(item, in);
            if (v.is_error())
                return v;
            items.push_back(std::move(v));
        }
        return Value::array(std::move(items));
    }

    static Value dict(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Dict&>(e);
        DictData dict;
        dict.reserve(node.entries.size());
        for (const code::DictEntry& entry : node.entries) {
            Value v = eval(entry.value, in);
            if (v.is_error())
                return v;
            if (node.distinct_keys)
                dict.add_new(std::string(entry.key), std::move(v));
            else
                dict.set(std::string(entry.key), std::move(v)); // a repeated key keeps the last
        }
        return Value::dict(std::move(dict));
    }

    static Value index(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Index&>(e);
        if (!in.modules_.empty() && in.names_module_export(*node.source)) [[unlikely]]
            return in.index_or_export(Value(), Value(),
                                      static_cast<const ast::Index&>(*node.source));
        Value object = eval(node.object, in);
        if (object.is_error())
            return object;
        Value key = eval(node.index, in);
        if (key.is_error())
            return key;
        const auto& source = static_cast<const ast::Index&>(*node.source);
        in.at_expr_ = &source;
        return in.index_or_export(std::move(object), key, source);
    }

    // Keys read in place for index_in_place: a constant, an integer literal, a variable (null
    // when it is not defined; the general path then reports it) or pure arithmetic.
    struct ConstantKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In&, Value&) {
            return static_cast<const code::Constant*>(e)->value;
        }
    };
    struct IntKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In&, Value& hold) {
            hold = Value::number(static_cast<const code::IntConstant*>(e)->value);
            return &hold;
        }
    };
    struct VariableKey {
        [[gnu::always_inline]] static const Value* peek(const code::Expr* e, In& in, Value&) {
            return in.read_known(static_cast<const code::Variable*>(e)->name);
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
        const auto& node = static_cast<const code::Index&>(e);
        if (in.modules_.empty()) [[likely]] {
            Value hold;
            const Value* object =
                in.read_known(static_cast<const code::Variable*>(node.object)->name);
            const Value* key = Key::peek(node.index, in, hold);
            if (object != nullptr && key != nullptr) {
                if constexpr (std::is_same_v<Key, ConstantKey>) {
                    if (object->is(ValueKind::Dict) && key->is(ValueKind::String))
                        if (const Value* found = find_entry<Key>(node, *object, *key))
                            return *found;
                } else if (object->is(ValueKind::Array) && key->is(ValueKind::Number)) {
                    const std::vector<Value>& items = object->as_array();
                    const std::int64_t i = key->as_number();
                    if (i >= 0 && static_cast<std::uint64_t>(i) < items.size()) [[likely]]
                        return items[static_cast<std::size_t>(i)];
                }
                in.at_expr_ = node.source;
                return in.index_value(*object, *key);
            }
        }
        return index(e, in);
    }

    static Value range(const code::Expr& e, In& in) {
        const auto& node = static_cast<const code::Range&>(e);
        std::int64_t from = 0;
        std::int64_t to = 0;
        bool spent = false;
        if (const char* error = range_bounds(node, in, from, to, spent)) {
            in.at_expr_ = e.source;
            return in.report(error);
        }
        if (spent)
            return Value();
        try {
            std::vector<Value> items;
            items.reserve(static_cast<std::size_t>(to - from));
            for (std::int64_t i = from; i < to; ++i)
                items.push_back(Value::number(i));
            return Value::array(std::move(items));
        } catch (const std::bad_alloc&) {
            in.at_expr_ = e.source;
            return in.out_of_memory();
        }
    }

    // The bounds of a range, checked and charged to the step budget as building it would be:
    // null, or the error message. from == to for an empty range; `spent` when charging spends
    // the budget: the script is halted and the range is not to be built.
    static const char* range_bounds(const code::Range& node, In& in, std::int64_t& from,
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
        if (to <= from) {
            to = from;
            return nullptr;
        }
        // The difference may not fit in 64 bits; unsigned arithmetic wraps without harm here.
        std::uint64_t length = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        if (length > static_cast<std::uint64_t>(max_range_length))
            return "Range too large";
        spent = !in.charge_work(length / 8);
        return nullptr;
    }

    static Value call(const code::Expr& e, In& in) {
        return in.run_call<false>(static_cast<const code::Call&>(e));
    }
    static Value located_call(const code::Expr& e, In& in) {
        return in.run_call<true>(static_cast<const code::Call&>(e));
    }
    static Value user_call(const code::Expr& e, In& in) {
        return in.run_user_call<false>(static_cast<const code::Call&>(e));
    }
    static Value located_user_call(const code::Expr& e, In& in) {
        return in.run_user_call<true>(static_cast<const code::Call&>(e));
    }
    static Value error_call(const code::Expr& e, In& in) {
        return in.run_error_call<false>(static_cast<const code::Call&>(e));
    }
    static Value located_error_call(const code::Expr& e, In& in) {
        return in.run_error_call<true>(static_cast<const code::Call&>(e));
    }
    template <std::size_t N, bool Located, bool Builtin>
    static Value call_fixed(const code::Expr& e, In& in) {
        return in.run_call_fixed<N, Located, Builtin>(static_cast<const code::Call&>(e));
    }

    // Statements.

    static void assign(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Assign&>(s);
        store(node, in, eval(node.value, in));
    }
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
    static void assign_push(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Assign&>(s);
        Value* target = in.write_target(node.name);
        if (runtime_debug() || target == nullptr || target != in.read_known(node.name) ||
            !target->is(ValueKind::Array) || !target->is_unshared()) [[unlikely]] {
            assign(s, in);
            return;
        }
        Value item = eval(static_cast<const code::Call&>(*node.value).args[1], in);
        if (item.is_error()) [[unlikely]] {
            store(node, in, std::move(item));
            return;
        }
        try {
            target->array_for_write().push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            store(node, in, in.out_of_memory());
        } catch (const std::length_error&) {
            store(node, in, in.out_of_memory());
        }
    }

    static void compound_assign(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::CompoundAssign&>(s);
        Value current = in.get_variable(node.name);
        Value v = eval(node.value, in);
        compound_finish(node, in, std::move(current), std::move(v));
    }

    static void compound_finish(const code::CompoundAssign& node, In& in, Value current, Value v) {
        if (in.flow_.halted)
            return;
        if (v.is_error())
            report_error(fmt::format("Error in compound assignment to '{}': {}",
                                     symbol_name(node.name), v.error_message()));
        in.at_expr_ = nullptr; // the operator is the statement's own: an error is placed there
        in.at_stmt_ = node.source;
        in.release_binding(node.name, current); // so `s += "x"` appends in place
        in.set_variable(node.name, in.binary_op(std::move(current), node.op, std::move(v)));
    }

    // x += a + b. When x, a and b are strings, a and b are appended to x in turn, without making
    // the string a + b; the limits that could report are checked first, and with a step budget
    // the general path runs, which charges the work. Otherwise a + b is computed as its node
    // does, from the values already evaluated, and assigned as always.
    static void compound_concat(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::CompoundAssign&>(s);
        const auto& sum = static_cast<const code::Binary&>(*node.value);
        Value current = in.get_variable(node.name);
        Value a = eval(sum.left, in);
        if (a.is_error()) {
            compound_finish(node, in, std::move(current), std::move(a));
            return;
        }
        Value b = eval(sum.right, in);
        if (current.is(ValueKind::String) && a.is(ValueKind::String) && b.is(ValueKind::String) &&
            in.options_.step_budget == 0 && !in.flow_.halted) {
            const std::size_t tail = a.as_string().size() + b.as_string().size();
            if (tail <= max_string_bytes && current.as_string().size() + tail <= max_string_bytes) {
                in.at_expr_ = nullptr;
                in.at_stmt_ = node.source;
                in.release_binding(node.name, current);
                try {
                    std::string& text = current.string_for_write();
                    text += a.as_string();
                    text += b.as_string();
                } catch (const std::bad_alloc&) {
                    current = in.out_of_memory();
                } catch (const std::length_error&) {
                    current = in.out_of_memory();
                }
                in.set_variable(node.name, std::move(current));
                return;
            }
        }
        Value v;
        if (b.is_error()) {
            v = std::move(b);
        } else if (!fast_binary<TokenKind::Plus>(a, b, v)) {
            in.at_expr_ = sum.source;
            v = in.binary_op(std::move(a), TokenKind::Plus, std::move(b));
        }
        compound_finish(node, in, std::move(current), std::move(v));
    }

    // x += pure arithmetic: nothing runs between the read and the write, so a number bound in
    // the running call is updated in place; anything else is evaluated in full (a tail call, as
    // in assign_num).
    template <TokenKind Op, class R> static void compound_num(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::CompoundAssign&>(s);
        const code::Num v = R::num(node.value, in);
        Value* target = in.bound_here(node.name);
        if (v.kind == code::Num::None || target == nullptr) [[unlikely]]
            return compound_assign(s, in);
        const code::Num n = num_apply<Op>(num_of(*target), v);
        if (n.kind == code::Num::None) [[unlikely]]
            return compound_assign(s, in);
        target->assign_plain(boxed(n)); // num_of found a number there
    }

    static void def(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Def&>(s);
        std::shared_ptr<const code::Unit> unit = node.unit->shared_from_this();
        FunctionData data{std::shared_ptr<const ast::Function>(unit, node.function->source),
                          std::shared_ptr<const code::Function>(unit, node.function)};
        in.set_variable(node.name, Value::function(std::move(data)));
    }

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
        const auto& node = static_cast<const code::If&>(s);
        const int t = Test::run(node.test, *node.condition, in);
        if (t > 0)
            return branch(node.then_body, in);
        if (t < 0) [[unlikely]]
            return if_general(node, in);
        if (node.else_body != nullptr)
            return branch(*node.else_body, in);
    }
    [[gnu::noinline]] static void if_general(const code::If& node, In& in) {
        Value c = eval(node.condition, in);
        if (c.is_error()) {
            report_error(fmt::format("Error in if condition: {}", c.error_message()));
            return;
        }
        if (is_truthy(c))
            block(node.then_body, in);
        else if (node.else_body)
            block(*node.else_body, in);
    }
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
        const auto& node = static_cast<const code::While&>(s);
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
            in.flow_.continuing = false;
        }
        in.flow_.breaking = false;
    }

    static void for_(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::For&>(s);
        Value v = eval(node.iter, in);
        if (v.is(ValueKind::Array)) {
            // v keeps its own reference: writes to the array's variable inside the body copy.
            for (const Value& element : v.as_array()) {
                if (!in.count_step())
                    break;
                in.set_variable(node.var, element);
                block(node.body, in);
                if (in.ends_loop())
                    break;
                in.flow_.continuing = false;
            }
            in.flow_.breaking = false;
        } else if (v.is_null()) {
            in.at_expr_ = node.iter->source;
            report_error("Cannot iterate over null in for loop. Expected an array.");
        } else if (v.is_error()) {
            report_error(fmt::format("Error in for loop iteration: {}", v.error_message()));
        } else {
            in.at_expr_ = node.iter->source;
            report_error(fmt::format("Cannot iterate over {} in for loop. Expected an array.",
                                     type_name(v)));
        }
    }

    // A range literal iterated directly: the same bounds, errors, budget and order as the array
    // the range would build, without building it.
    static void for_range(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::ForRange&>(s);
        std::int64_t from = 0;
        std::int64_t to = 0;
        bool spent = false;
        if (const char* error = range_bounds(*node.range, in, from, to, spent)) {
            in.at_expr_ = node.range->source;
            report_error(error);
            report_error(fmt::format("Error in for loop iteration: {}", error));
            return;
        }
        if (spent) {
            in.at_expr_ = node.range->source;
            report_error("Cannot iterate over null in for loop. Expected an array.");
            return;
        }
        for (std::int64_t i = from; i < to; ++i) {
            if (!in.count_step())
                break;
            in.set_variable(node.var, Value::number(i));
            block(node.body, in);
            if (in.ends_loop())
                break;
            in.flow_.continuing = false;
        }
        in.flow_.breaking = false;
    }

    static void match(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Match&>(s);
        Value subject = eval(node.subject, in);
        if (subject.is_error()) {
            report_error(fmt::format("Error in match expression: {}", subject.error_message()));
            return;
        }
        for (const code::Arm& arm : node.arms) {
            if (arm.pattern == nullptr) { // the wildcard
                block(arm.body, in);
                return;
            }
            Value candidate = eval(arm.pattern, in);
            if (candidate.is_error()) {
                report_error(fmt::format("Error in match pattern: {}", candidate.error_message()));
                continue;
            }
            if (same_value(subject, candidate)) {
                block(arm.body, in);
                return;
            }
        }
        debug_line("No match patterns matched in match statement");
    }

    // Only an error value that reaches the return slot is caught.
    static void try_(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Try&>(s);
        block(node.body, in);
        if (!in.flow_.returning || !in.return_value_.is_error() || in.flow_.halted)
            return;
        std::string message = in.return_value_.error_message();
        in.flow_.returning = false;
        in.return_value_ = Value();
        in.set_variable(node.catch_var, Value::string(std::move(message)));
        block(node.catch_body, in);
    }

    static void return_(const code::Stmt& s, In& in) {
        const auto& node = static_cast<const code::Return&>(s);
        Value v = node.value ? eval(node.value, in) : Value();
        in.return_value_ = std::move(v);
        in.flow_.returning = true;
    }

    static void break_(const code::Stmt&, In& in) { in.flow_.breaking = true; }
    static void continue_(const code::Stmt&, In& in) { in.flow_.continuing = true; }
    static void global(const code::Stmt& s, In& in) {
        in.declare_global(static_cast<const code::Global&>(s).name);
    }
    static void use(const code::Stmt& s, In& in) {
        in.exec(static_cast<const ast::Use&>(*s.source));
    }
    static void located(const code::Stmt& s, In& in) {
        const code::Stmt& inner = *static_cast<const code::Located&>(s).inner;
        in.enter_statement(inner);
        inner.run(inner, in);
    }

    static void expr_stmt(const code::Stmt& s, In& in) {
        Value v = eval(static_cast<const code::ExprStmt&>(s).expr, in);
        if (v.is_error())
            report_error(fmt::format("Error in expression: {}", v.error_message()));
    }

    // Match compares only like kinds: a Number never matches a Float, and containers never
    // match.
    static bool same_value(const Value& a, const Value& b) {
        if (a.kind() != b.kind())
            return false;
        switch (a.kind()) {
        case ValueKind::Number:
            return a.as_number() == b.as_number();
        case ValueKind::Float:
            return floats_equal(a.as_float(), b.as_float());
        case ValueKind::String:
            return a.as_string() == b.as_string();
        case ValueKind::Boolean:
            return a.as_bool() == b.as_bool();
        case ValueKind::Null:
            return true;
        default:
            return false;
        }
    }
};

namespace {

using Run = CodeRunner;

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

class Compiler {
  public:
    // located: every statement of every block is wrapped in a code::Located (error locations).
    Compiler(code::Unit& unit, const std::vector<BuiltinFn>& builtins, bool located)
        : unit_(unit), builtins_(builtins), located_(located) {}

    code::Block block(const ast::List<ast::Stmt>& stmts) {
        auto** items = static_cast<const code::Stmt**>(unit_.arena.allocate(
            sizeof(const code::Stmt*) * std::max<std::size_t>(stmts.size(), 1)));
        std::uint32_t n = 0;
        for (const ast::Stmt& s : stmts)
            items[n++] = located_ ? locate(stmt(s)) : stmt(s);
        return code::Block{items, n};
    }

  private:
    const code::Stmt* locate(const code::Stmt* inner) {
        auto* n = node<code::Located>();
        n->run = &Run::located;
        n->inner = inner;
        return finish(n, *inner->source);
    }

    template <class T> T* node() {
        void* at = unit_.arena.allocate(sizeof(T));
        return new (at) T{};
    }

    std::span<const code::Expr* const> exprs(const ast::List<ast::Expr>& list) {
        if (list.empty())
            return {};
        auto** items = static_cast<const code::Expr**>(
            unit_.arena.allocate(sizeof(code::Expr*) * list.size()));
        std::size_t n = 0;
        for (const ast::Expr& e : list)
            items[n++] = expr(e);
        return {items, n};
    }

    const code::Expr* expr(const ast::Expr& e) {
        switch (e.kind) {
        case ast::ExprKind::Number: {
            auto* n = node<code::IntConstant>();
            n->run = &Run::int_constant;
            n->num = &Run::num_int_constant;
            n->value = ast::get<ast::Number>(e).value;
            return finish(n, e);
        }
        case ast::ExprKind::Float: {
            auto* n = node<code::FloatConstant>();
            n->run = &Run::float_constant;
            n->num = &Run::num_float_constant;
            n->value = ast::get<ast::Float>(e).value;
            return finish(n, e);
        }
        case ast::ExprKind::String:
            return constant(Value::string(std::string(ast::get<ast::String>(e).value)), e);
        case ast::ExprKind::Boolean:
            return constant(Value::boolean(ast::get<ast::Boolean>(e).value), e);
        case ast::ExprKind::Identifier: {
            auto* n = node<code::Variable>();
            n->run = &Run::variable;
            n->num = &Run::num_variable;
            n->name = ast::get<ast::Identifier>(e).name;
            return finish(n, e);
        }
        case ast::ExprKind::BinaryOp: {
            const auto& b = ast::get<ast::BinaryOp>(e);
            if (left_spine(b) > short_chain)
                return chain(b);
            if (b.op == TokenKind::And || b.op == TokenKind::Or)
                return logic(b, e);
            auto* n = node<code::Binary>();
            n->op = b.op;
            n->left = expr(*b.left);
            n->right = expr(*b.right);
            n->run = binary_fn(b.op, *n->left, *n->right);
            n->num = num_fn(b.op, *n->left, *n->right);
            // Pure arithmetic runs as a whole.
            if (n->num != nullptr)
                n->run = is_leaf(*n->left) && is_leaf(*n->right)
                             ? by_arithmetic<ArithmeticOf>(b.op, *n->left, *n->right)
                             : &Run::numeric;
            return finish(n, e);
        }
        case ast::ExprKind::UnaryOp: {
            const auto& u = ast::get<ast::UnaryOp>(e);
            auto* n = node<code::Unary>();
            n->run = &Run::unary;
            n->op = u.op;
            n->operand = expr(*u.operand);
            return finish(n, e);
        }
        case ast::ExprKind::Call:
            return call(ast::get<ast::Call>(e), no_symbol, false);
        case ast::ExprKind::Array: {
            auto* n = node<code::List>();
            n->run = &Run::array;
            n->items = exprs(ast::get<ast::Array>(e).items);
            return finish(n, e);
        }
        case ast::ExprKind::Dict: {
            const auto& d = ast::get<ast::Dict>(e);
            auto* n = node<code::Dict>();
            n->run = &Run::dict;
            auto* entries = static_cast<code::DictEntry*>(unit_.arena.allocate(
                sizeof(code::DictEntry) * std::max<std::size_t>(d.entries.size(), 1)));
            for (std::size_t i = 0; i < d.entries.size(); ++i)
                entries[i] = code::DictEntry{d.entries[i].first, expr(*d.entries[i].second)};
            n->entries = {entries, d.entries.size()};
            std::vector<std::string_view> keys;
            for (const code::DictEntry& entry : n->entries)
                keys.push_back(entry.key);
            std::sort(keys.begin(), keys.end());
            n->distinct_keys = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
            return finish(n, e);
        }
        case ast::ExprKind::Index: {
            const auto& x = ast::get<ast::Index>(e);
            auto* n = node<code::Index>();
            n->run = &Run::index;
            n->object = expr(*x.object);
            n->index = expr(*x.index);
            if (n->object->run == &Run::variable) {
                if (n->index->run == &Run::constant) {
                    n->run = &Run::index_in_place<Run::ConstantKey>;
                    n->num = &Run::num_index<Run::ConstantKey>;
                } else if (n->index->run == &Run::int_constant) {
                    n->run = &Run::index_in_place<Run::IntKey>;
                    n->num = &Run::num_index<Run::IntKey>;
                } else if (n->index->run == &Run::variable) {
                    n->run = &Run::index_in_place<Run::VariableKey>;
                    n->num = &Run::num_index<Run::VariableKey>;
                } else if (n->index->num != nullptr) {
                    n->run = &Run::index_in_place<Run::PureKey>;
                    n->num = &Run::num_index<Run::PureKey>;
                }
            }
            return finish(n, e);
        }
        case ast::ExprKind::Range: {
            const auto& r = ast::get<ast::Range>(e);
            auto* n = node<code::Range>();
            n->run = &Run::range;
            n->start = expr(*r.start);
            n->end = expr(*r.end);
            return finish(n, e);
        }
        }
        return nullptr;
    }

    const code::Expr* logic(const ast::BinaryOp& b, const ast::Expr& e) {
        auto* n = node<code::Logic>();
        n->run = &Run::binary_any;
        n->op = b.op;
        n->left = expr(*b.left);
        n->right = expr(*b.right);
        n->left_test = test_for(*n->left);
        n->right_test = test_for(*n->right);
        return finish(n, e);
    }

    // Chains up to this many operators compile to nested operator nodes; longer ones to a Chain,
    // compiled and run in a loop.
    static constexpr std::size_t short_chain = 16;

    static std::size_t left_spine(const ast::BinaryOp& b) {
        std::size_t length = 1;
        for (const auto* left = ast::get_if<ast::BinaryOp>(*b.left);
             left != nullptr && length <= short_chain;
             left = ast::get_if<ast::BinaryOp>(*left->left))
            ++length;
        return length;
    }

    const code::Expr* chain(const ast::BinaryOp& top) {
        std::vector<const ast::BinaryOp*> spine{&top};
        while (const auto* left = ast::get_if<ast::BinaryOp>(*spine.back()->left))
            spine.push_back(left);
        auto* links =
            static_cast<code::Link*>(unit_.arena.allocate(sizeof(code::Link) * spine.size()));
        for (std::size_t i = 0; i < spine.size(); ++i) {
            const ast::BinaryOp& step = *spine[spine.size() - 1 - i];
            links[i] = code::Link{step.op, expr(*step.right), spine[spine.size() - 1 - i]};
        }
        auto* n = node<code::Chain>();
        n->run = &Run::chain;
        n->first = expr(*spine.back()->left);
        n->links = {links, spine.size()};
        return finish(n, top);
    }

    template <class T> const T* finish(T* n, const ast::Expr& source) {
        n->source = &source;
        return n;
    }
    template <class T> const T* finish(T* n, const ast::Stmt& source) {
        n->source = &source;
        return n;
    }

    const code::Expr* constant(Value value, const ast::Expr& e) {
        auto* n = node<code::Constant>();
        n->run = &Run::constant;
        n->value = &unit_.constants.emplace_back(std::move(value));
        return finish(n, e);
    }

    // A call of a user function or a builtin with few arguments, which are evaluated into an
    // array of the call's own; null for more arguments.
    template <bool Located, bool Builtin> static code::ExprFn fixed_call_of(std::size_t count) {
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
    code::ExprFn fixed_call_fn(std::size_t count, bool builtin) const {
        if (located_)
            return builtin ? fixed_call_of<true, true>(count) : fixed_call_of<true, false>(count);
        return builtin ? fixed_call_of<false, true>(count) : fixed_call_of<false, false>(count);
    }

    const code::Expr* call(const ast::Call& c, Symbol takes, bool take_local) {
        auto* n = node<code::Call>();
        n->run = located_ ? &Run::located_call : &Run::call;
        n->name = c.name;
        n->module = c.module;
        n->member = c.member;
        n->builtin = c.name < builtins_.size() ? builtins_[c.name] : nullptr;
        n->takes = takes;
        n->take_local = take_local;
        n->args = exprs(c.args);
        if (n->module == no_symbol && n->builtin != nullptr && n->args.size() == 1 &&
            n->args[0]->run == &Run::variable && symbol_name(n->name) == "len")
            n->num = &Run::num_len;
        if (n->module == no_symbol && n->builtin == nullptr) // a user function, or no function
            n->run = located_ ? &Run::located_user_call : &Run::user_call;
        if (n->module == no_symbol)
            if (code::ExprFn fixed = fixed_call_fn(n->args.size(), n->builtin != nullptr))
                n->run = fixed;
        if (n->module == no_symbol && n->builtin == nullptr && takes_error_values(n->name))
            n->run = located_ ? &Run::located_error_call : &Run::error_call;
        return finish(n, c);
    }

    // push(name, item) of the builtin, with an item that runs no script code.
    static bool pushes_onto(const code::Call& c, Symbol name) {
        return c.module == no_symbol && c.builtin != nullptr && c.args.size() == 2 &&
               symbol_name(c.name) == "push" && c.args[0]->run == &Run::variable &&
               static_cast<const code::Variable*>(c.args[0])->name == name &&
               runs_no_code(*c.args[1]);
    }

    // The right side of an assignment to name: a call there may take over the old value.
    const code::Expr* value_of(const ast::Expr& e, Symbol name) {
        if (const auto* c = ast::get_if<ast::Call>(e))
            return call(*c, name, false);
        return expr(e);
    }

    const code::Stmt* assign(Symbol name, const ast::Expr& value, const char* context,
                             const ast::Stmt& source) {
        auto* n = node<code::Assign>();
        n->run = &Run::assign;
        n->name = name;
        n->value = value_of(value, name);
        n->context = context;
        if (n->value->num != nullptr && ast::holds<ast::BinaryOp>(value)) {
            const auto& b = static_cast<const code::Binary&>(*n->value);
            n->run = by_arithmetic<AssignOf>(b.op, *b.left, *b.right);
        }
        if (ast::holds<ast::Call>(value) && !located_ &&
            pushes_onto(static_cast<const code::Call&>(*n->value), name))
            n->run = &Run::assign_push;
        return finish(n, source);
    }

    const code::Stmt* stmt(const ast::Stmt& s) {
        switch (s.kind) {
        case ast::StmtKind::Let: {
            const auto& let = ast::get<ast::Let>(s);
            return assign(let.name, let.value, "Error in let statement for '{}': {}", s);
        }
        case ast::StmtKind::Assign: {
            const auto& a = ast::get<ast::Assign>(s);
            return assign(a.name, a.value, "Error in assignment to '{}': {}", s);
        }
        case ast::StmtKind::CompoundAssign: {
            const auto& c = ast::get<ast::CompoundAssign>(s);
            auto* n = node<code::CompoundAssign>();
            n->op = arithmetic_of(c.op);
            n->name = c.name;
            n->value = expr(c.value);
            n->run = &Run::compound_assign;
            if (n->value->num != nullptr)
                n->run = compound_fn(n->op, *n->value);
            else if (n->op == TokenKind::Plus && ast::holds<ast::BinaryOp>(c.value) &&
                     ast::get<ast::BinaryOp>(c.value).op == TokenKind::Plus &&
                     n->value->run != &Run::chain)
                n->run = &Run::compound_concat;
            return finish(n, s);
        }
        case ast::StmtKind::Function: {
            const auto& f = ast::get<ast::Function>(s);
            auto* function = node<code::Function>();
            function->source = &f;
            function->params = f.params;
            const bool outer_in_try = in_try_;
            in_try_ = false;
            function->body = block(f.body);
            in_try_ = outer_in_try;
            if (const code::Block& body = function->body;
                body.size != 0 && body.items[body.size - 1]->run == &Run::return_) {
                function->result =
                    static_cast<const code::Return*>(body.items[body.size - 1])->value;
                function->lead = {body.items, body.size - 1};
            }
            auto* n = node<code::Def>();
            n->run = &Run::def;
            n->name = f.name;
            n->function = function;
            n->unit = &unit_;
            return finish(n, s);
        }
        case ast::StmtKind::If: {
            const auto& i = ast::get<ast::If>(s);
            auto* n = node<code::If>();
            n->condition = expr(i.condition);
            n->test = test_for(*n->condition);
            n->run = with_test<IfOf>(*n->condition, &Run::if_<Run::NodeTest>);
            n->then_body = block(i.then_body);
            if (i.else_body) {
                auto* else_body = node<code::Block>();
                *else_body = block(*i.else_body);
                n->else_body = else_body;
            }
            return finish(n, s);
        }
        case ast::StmtKind::While: {
            const auto& w = ast::get<ast::While>(s);
            auto* n = node<code::While>();
            n->condition = expr(w.condition);
            n->test = test_for(*n->condition);
            n->run = with_test<WhileOf>(*n->condition, &Run::while_<Run::NodeTest>);
            n->body = block(w.body);
            return finish(n, s);
        }
        case ast::StmtKind::For: {
            const auto& f = ast::get<ast::For>(s);
            if (ast::holds<ast::Range>(f.iter)) {
                auto* n = node<code::ForRange>();
                n->run = &Run::for_range;
                n->var = f.var;
                n->range = static_cast<const code::Range*>(expr(f.iter));
                n->body = block(f.body);
                return finish(n, s);
            }
            auto* n = node<code::For>();
            n->run = &Run::for_;
            n->var = f.var;
            n->iter = expr(f.iter);
            n->body = block(f.body);
            return finish(n, s);
        }
        case ast::StmtKind::Match: {
            const auto& m = ast::get<ast::Match>(s);
            auto* n = node<code::Match>();
            n->run = &Run::match;
            n->subject = expr(m.expr);
            auto* arms = static_cast<code::Arm*>(
                unit_.arena.allocate(sizeof(code::Arm) * std::max<std::size_t>(m.arms.size(), 1)));
            for (std::size_t i = 0; i < m.arms.size(); ++i) {
                const ast::MatchArm& arm = m.arms[i];
                const code::Expr* pattern = arm.pattern.value ? expr(*arm.pattern.value) : nullptr;
                arms[i] = code::Arm{pattern, block(arm.body)};
            }
            n->arms = {arms, m.arms.size()};
            return finish(n, s);
        }
        case ast::StmtKind::Try: {
            const auto& t = ast::get<ast::Try>(s);
            auto* n = node<code::Try>();
            n->run = &Run::try_;
            n->catch_var = t.catch_var;
            const bool outer_in_try = in_try_;
            in_try_ = true;
            n->body = block(t.body);
            in_try_ = outer_in_try;
            n->catch_body = block(t.catch_body);
            return finish(n, s);
        }
        case ast::StmtKind::Return: {
            const auto& r = ast::get<ast::Return>(s);
            auto* n = node<code::Return>();
            n->run = &Run::return_;
            n->value = nullptr;
            if (r.value) {
                // Outside a try, nothing in this call reads its variables after the return: a
                // returned call may take over the value of one of them.
                const auto* c = ast::get_if<ast::Call>(*r.value);
                n->value = c && !in_try_ ? call(*c, first_variable_arg(*c), true) : expr(*r.value);
            }
            return finish(n, s);
        }
        case ast::StmtKind::Break: {
            auto* n = node<code::Stmt>();
            n->run = &Run::break_;
            return finish(n, s);
        }
        case ast::StmtKind::Continue: {
            auto* n = node<code::Stmt>();
            n->run = &Run::continue_;
            return finish(n, s);
        }
        case ast::StmtKind::Global: {
            auto* n = node<code::Global>();
            n->run = &Run::global;
            n->name = ast::get<ast::Global>(s).name;
            return finish(n, s);
        }
        case ast::StmtKind::Use: {
            auto* n = node<code::Use>();
            n->run = &Run::use;
            return finish(n, s);
        }
        case ast::StmtKind::Expr: {
            auto* n = node<code::ExprStmt>();
            n->run = &Run::expr_stmt;
            n->expr = expr(ast::get<ast::ExprStmt>(s).expr);
            return finish(n, s);
        }
        }
        return nullptr;
    }

    static Symbol first_variable_arg(const ast::Call& c) {
        if (c.args.empty())
            return no_symbol;
        const auto* name = ast::get_if<ast::Identifier>(c.args[0]);
        return name ? name->name : no_symbol;
    }

    code::Unit& unit_;
    const std::vector<BuiltinFn>& builtins_;
    bool located_;
    bool in_try_ = false; // inside a try body of the function being compiled
};

} // namespace

const code::Stmt& code::unwrap(const Stmt& stmt) {
    if (stmt.run == &CodeRunner::located)
        return *static_cast<const Located&>(stmt).inner;
    return stmt;
}

std::shared_ptr<const code::Unit> Interpreter::compile(const ast::Program& program) {
    auto unit = std::make_shared<code::Unit>(program.tree());
    Compiler compiler(*unit, builtins_, options_.locations);
    unit->statements = compiler.block(program.statements());
    ensure_slots();
    return unit;
}

void Interpreter::run_statement(const code::Stmt& stmt) {
    stmt.run(stmt, *this);
}

bool Interpreter::same_value(const Value& a, const Value& b) {
    return CodeRunner::same_value(a, b);
}

} // namespace marrow
