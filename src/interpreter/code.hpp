// The form the interpreter runs: each function body and each program compiled once from the
// syntax tree (compile.cpp) into nodes that call each other directly. A node holds the function
// that runs it (run_expr.hpp, run_pure.hpp, run_stmt.hpp), chosen when it is compiled for the
// shape of its operands (a variable, an integer or float literal, anything else) and for its
// operator (compile_shapes.cpp), so running it needs no dispatch on kinds. Every node has a kind,
// which says which struct it is (code::get checks it), and keeps the syntax node it came from,
// the way back to the source for error locations (both in `origin`).
//
// Names stay symbols: the bindings live in the interpreter (shallow binding, dynamic scope), and
// one compiled function may run in several interpreters (a script module's exports).
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/value.hpp"
#include "lexer/token.hpp"
#include "parser/ast.hpp"
#include "support/arena.hpp"
#include "support/symbol.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

namespace marrow {

class Interpreter;

namespace code {

struct Expr;
struct Stmt;
using ExprFn = Value (*)(const Expr&, Interpreter&);
using StmtFn = void (*)(const Stmt&, Interpreter&);
// A number computed without making a Value: an integer, a float, or none.
struct Num {
    enum Kind : std::uint8_t { None, Int, Float };
    Kind kind = None;
    union {
        std::int64_t i;
        double f;
    };

    static Num integer(std::int64_t value) {
        Num n;
        n.kind = Int;
        n.i = value;
        return n;
    }
    static Num floating(double value) {
        Num n;
        n.kind = Float;
        n.f = value;
        return n;
    }
    double as_double() const { return kind == Float ? f : static_cast<double>(i); }
};
// Pure arithmetic: the value of a tree of + - * / % over variables, number literals,
// variable[literal, variable or pure arithmetic] and len(variable), whose operands run no script
// code and have no effect. Num::None when an operand is not a number, or something on the way
// would report (an undefined name, a missing element, a division by zero): nothing has been
// reported then, and the node is evaluated in full by its run function, which reports as always.
using NumFn = Num (*)(const Expr&, Interpreter&);
// A condition tested without making a value: 1 true, 0 false, -1 when an operand is not a number
// (the condition is then evaluated in full). Only for comparisons of pure arithmetic, so testing
// first changes nothing.
using TestFn = int (*)(const Expr&, Interpreter&);

// Which struct below a node is.
enum class ExprKind : std::uint8_t {
    Constant,
    IntConstant,
    FloatConstant,
    Variable,
    Binary,
    Logic,
    Chain,
    Unary,
    List,
    Dict,
    Index,
    Range,
    Call,
    Argument,
};
enum class StmtKind : std::uint8_t {
    Assign,
    CompoundAssign,
    Def,
    If,
    While,
    For,
    ForRange,
    Match,
    Try,
    Return,
    Break,
    Continue,
    Global,
    Use,
    ExprStmt,
    Located,
};

// The address of a node's syntax node, with the node's kind in the top byte, which user-space
// addresses leave zero: the kind takes no room of its own, and the nodes stay as small as the
// loops that run them want them (a byte more is a word more on every node).
template <class Kind, class Source> class SourceAndKind {
  public:
    const Source* source() const { return reinterpret_cast<const Source*>(bits_ & address_mask); }
    Kind kind() const { return static_cast<Kind>(bits_ >> kind_shift); }
    void set_source(const Source* source) {
        const auto address = reinterpret_cast<std::uintptr_t>(source);
        assert((address & ~address_mask) == 0);
        bits_ = (bits_ & ~address_mask) | address;
    }
    void set_kind(Kind kind) {
        bits_ = (bits_ & address_mask) | static_cast<std::uintptr_t>(kind) << kind_shift;
    }

  private:
    static_assert(sizeof(std::uintptr_t) == 8, "a 64-bit address space");
    static constexpr unsigned kind_shift = 56;
    static constexpr std::uintptr_t address_mask = (std::uintptr_t{1} << kind_shift) - 1;
    std::uintptr_t bits_ = 0;
};

struct Expr {
    ExprFn run;
    SourceAndKind<ExprKind, ast::Expr> origin;
    NumFn num = nullptr; // null: not pure arithmetic

    const ast::Expr* source() const { return origin.source(); }
    ExprKind kind() const { return origin.kind(); }
};

struct Stmt {
    StmtFn run;
    SourceAndKind<StmtKind, ast::Stmt> origin;

    const ast::Stmt* source() const { return origin.source(); }
    StmtKind kind() const { return origin.kind(); }
};

// A statement list.
struct Block {
    const Stmt* const* items = nullptr;
    std::uint32_t size = 0;

    const Stmt* const* begin() const { return items; }
    const Stmt* const* end() const { return items + size; }
};

// Expressions.

struct Constant : Expr {
    static constexpr ExprKind tag = ExprKind::Constant;
    const Value* value; // in the unit's constants
};
struct IntConstant : Expr {
    static constexpr ExprKind tag = ExprKind::IntConstant;
    std::int64_t value;
};
struct FloatConstant : Expr {
    static constexpr ExprKind tag = ExprKind::FloatConstant;
    double value;
};
struct Variable : Expr {
    static constexpr ExprKind tag = ExprKind::Variable;
    Symbol name;
};
// A parameter read in a leaf's value (see Function::leaf): the argument of that position of the
// call being computed.
struct Argument : Expr {
    static constexpr ExprKind tag = ExprKind::Argument;
    std::uint32_t index;
};
struct Binary : Expr {
    static constexpr ExprKind tag = ExprKind::Binary;
    TokenKind op;
    const Expr* left;
    const Expr* right;
};
// `a and b`, `a or b`: with the tests of its sides when both are tested conditions.
struct Logic : Binary {
    static constexpr ExprKind tag = ExprKind::Logic;
    TestFn left_test = nullptr;
    TestFn right_test = nullptr;
};
// A long chain a op b op c ...: the left-deep tree of its operators, flattened. Runs in a loop
// however long the chain is.
struct Link {
    TokenKind op;
    const Expr* right;
    const ast::Expr* source; // this operator's syntax node
};
struct Chain : Expr {
    static constexpr ExprKind tag = ExprKind::Chain;
    const Expr* first;
    std::span<const Link> links;
};
struct Unary : Expr {
    static constexpr ExprKind tag = ExprKind::Unary;
    TokenKind op;
    const Expr* operand;
};
struct List : Expr {
    static constexpr ExprKind tag = ExprKind::List;
    std::span<const Expr* const> items;
};
struct DictEntry {
    std::string_view key;
    const Expr* value;
};
struct Dict : Expr {
    static constexpr ExprKind tag = ExprKind::Dict;
    std::span<const DictEntry> entries;
    bool distinct_keys; // no key written twice: each entry is new to the dict being built
};
struct Index : Expr {
    static constexpr ExprKind tag = ExprKind::Index;
    const Expr* object;
    const Expr* index;
    // With a string literal key: where the last dict read here had it. A guess, checked on use.
    mutable std::uint32_t hint = 0;
    std::string_view field; // a string literal key's text (in the unit's constants)
};
struct Range : Expr {
    static constexpr ExprKind tag = ExprKind::Range;
    const Expr* start;
    const Expr* end;
};
// A call. `takes` is the variable whose value the call may take over: the one an assignment is
// about to overwrite when the call is its whole right side, or the caller's own binding that a
// `return` of the call is about to drop (take_local). no_symbol otherwise.
struct Call : Expr {
    static constexpr ExprKind tag = ExprKind::Call;
    Symbol name;
    Symbol module;
    Symbol member;
    BuiltinFn builtin; // the builtin of this name, when there is one
    Symbol takes;
    bool take_local;
    // The builtin may take over the element `take_key` of the dict in `takes` instead (an
    // assignment to takes about to drop the old dict, which nothing else there reads that key of).
    bool take_element;
    std::string_view take_key;
    std::int32_t taken_arg; // the first argument that reads `takes` as a variable; -1: none
    std::span<const Expr* const> args;
};

// Statements.

struct Assign : Stmt {
    static constexpr StmtKind tag = StmtKind::Assign;
    Symbol name;
    const Expr* value;
    const char* context; // the error line's format
    // A value that is a call of a user function, compiled again as pure arithmetic where calls
    // of pure functions count as such (null: none).
    const Expr* pure = nullptr;
};

struct CompoundAssign : Stmt {
    static constexpr StmtKind tag = StmtKind::CompoundAssign;
    TokenKind op; // the arithmetic operator
    Symbol name;
    const Expr* value;
};
struct Function;
class Unit;
struct Def : Stmt {
    static constexpr StmtKind tag = StmtKind::Def;
    Symbol name;
    const Function* function;
    const Unit* unit; // which the function value keeps alive
};
struct If : Stmt {
    static constexpr StmtKind tag = StmtKind::If;
    const Expr* condition;
    TestFn test; // null: none
    Block then_body;
    const Block* else_body; // null: none
};
struct While : Stmt {
    static constexpr StmtKind tag = StmtKind::While;
    const Expr* condition;
    TestFn test; // null: none
    Block body;
};
struct For : Stmt {
    static constexpr StmtKind tag = StmtKind::For;
    Symbol var;
    const Expr* iter;
    Block body;
};
struct ForRange : Stmt { // for v in a..b, counted without building the array
    static constexpr StmtKind tag = StmtKind::ForRange;
    Symbol var;
    const Range* range;
    Block body;
};
struct Arm {
    const Expr* pattern; // null: the wildcard
    Block body;
    const Expr* result = nullptr; // the value when the body is one `return value` alone
};
// When every pattern before the first wildcard is a string literal, or every one an integer
// literal, the match finds its arm through this table instead of comparing arm by arm: a slot
// per distinct literal, holding the first arm whose pattern it is.
struct MatchTable {
    struct Slot {
        std::string_view text; // the String key
        std::int64_t number;   // the Number key; for a String key, head(text)
        std::uint32_t arm;     // empty: none
    };
    static constexpr std::uint32_t empty = UINT32_MAX;
    ValueKind kind;          // String or Number
    std::uint32_t mask;      // slots - 1, a power of two minus one
    std::uint32_t otherwise; // the first wildcard arm, or the number of arms: no arm
    const Slot* slots;

    // The first eight bytes of a text, or of a shorter one bytes that with its size make the
    // whole text (two overlapping words, or its first, middle and last bytes).
    static std::int64_t head(std::string_view text) {
        const char* p = text.data();
        const std::size_t n = text.size();
        std::uint64_t v = 0;
        if (n >= 8) {
            std::memcpy(&v, p, 8);
        } else if (n >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            v = first | std::uint64_t{last} << 32;
        } else if (n > 0) {
            v = std::uint64_t{static_cast<unsigned char>(p[0])} |
                std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
        }
        return static_cast<std::int64_t>(v);
    }
    // Of the head, the size and, past eight bytes, the last eight.
    static std::uint64_t hash(std::string_view text, std::int64_t head) {
        std::uint64_t h = static_cast<std::uint64_t>(head) ^ text.size() * 0x9E3779B97F4A7C15ull;
        if (text.size() > 8) {
            std::uint64_t last = 0;
            std::memcpy(&last, text.data() + text.size() - 8, 8);
            h ^= last * 0x94D049BB133111EBull;
        }
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ h >> 31;
    }
    static std::uint64_t hash(std::int64_t number) {
        return static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull >> 32;
    }
    std::uint32_t find(std::string_view text) const {
        const std::int64_t h = head(text);
        for (std::uint64_t i = hash(text, h) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.arm == empty)
                return otherwise;
            // Equal heads and sizes are equal texts up to eight bytes.
            if (slot.number == h && slot.text.size() == text.size() &&
                (text.size() <= 8 ||
                 std::memcmp(slot.text.data() + 8, text.data() + 8, text.size() - 8) == 0))
                return slot.arm;
        }
    }
    // The arm a subject value takes: the index of its literal's, else `otherwise`.
    [[gnu::always_inline]] std::uint32_t arm_of(const Value& subject) const {
        if (subject.kind() != kind)
            return otherwise;
        return kind == ValueKind::String ? find(std::string_view(subject.as_string()))
                                         : find(subject.as_number());
    }
    std::uint32_t find(std::int64_t number) const {
        for (std::uint64_t i = hash(number) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.arm == empty)
                return otherwise;
            if (slot.number == number)
                return slot.arm;
        }
    }
};
struct Match : Stmt {
    static constexpr StmtKind tag = StmtKind::Match;
    const Expr* subject;
    std::span<const Arm> arms;
    const MatchTable* table; // null: the arms are compared in turn
};
struct Try : Stmt {
    static constexpr StmtKind tag = StmtKind::Try;
    Symbol catch_var;
    Block body;
    Block catch_body;
    const Expr* result = nullptr; // the value when the body is one `return value` alone
};
struct Return : Stmt {
    static constexpr StmtKind tag = StmtKind::Return;
    const Expr* value; // null: no value
};
struct Break : Stmt {
    static constexpr StmtKind tag = StmtKind::Break;
};
struct Continue : Stmt {
    static constexpr StmtKind tag = StmtKind::Continue;
};
struct Global : Stmt {
    static constexpr StmtKind tag = StmtKind::Global;
    Symbol name;
};
struct Use : Stmt {
    static constexpr StmtKind tag = StmtKind::Use;
};
struct ExprStmt : Stmt {
    static constexpr StmtKind tag = StmtKind::ExprStmt;
    const Expr* expr;
};
// With error locations on, every statement of a block is wrapped in one of these, which notes
// the statement as the one running before it runs it.
struct Located : Stmt {
    static constexpr StmtKind tag = StmtKind::Located;
    const Stmt* inner;
};
// The statement a Located wraps, or the statement itself.
const Stmt& unwrap(const Stmt& stmt);

// Whether a node is a T: its kind is T's, or, for a Binary, a Logic (which is one).
template <class T> bool holds(const Expr& e) {
    if constexpr (std::is_same_v<T, Binary>)
        return e.kind() == ExprKind::Binary || e.kind() == ExprKind::Logic;
    else
        return e.kind() == T::tag;
}
template <class T> bool holds(const Stmt& s) {
    return s.kind() == T::tag;
}
// The node as the T it is; asserts that it is one.
template <class T, class Node> const T& get(const Node& node) {
    assert(holds<T>(node));
    return static_cast<const T&>(node);
}
template <class T, class Node> const T* get(const Node* node) {
    assert(holds<T>(*node));
    return static_cast<const T*>(node);
}

// A user function's compiled body.
struct Function {
    const ast::Function* source;
    std::span<const Symbol> params; // the source's
    Block body;
    // When the body ends with a `return value` statement: the statements before it and the value.
    Block lead;
    const Expr* result = nullptr;
    // The body is that `return` alone, of pure arithmetic, or after a guard clause whose value
    // is pure arithmetic too: a call can compute it with the arguments in the parameters'
    // cells, since nothing else runs meanwhile to see them. pure_value is the result compiled
    // for that: there, a call of a user function with pure arguments is pure arithmetic too,
    // computed the same way when the callee turns out to be such a function.
    bool pure_result = false;
    const Expr* pure_value = nullptr;
    std::uint32_t pure_arity = UINT32_MAX; // the parameters' count when pure_result, else none
    // The statements before that `return` are one `if test { return value }` with a test of
    // its own and no else (a guard clause): the call tests it and gives one value or the other.
    const struct If* guard = nullptr;
    const Expr* guard_value = nullptr; // null: `return` alone
    // A pure result that calls no user function (a leaf): compiled once more with each parameter
    // read as the call's argument (Argument), so that a call computes it without lending the
    // arguments to the parameters' cells; no code of the script can run meanwhile to read them
    // there. With the guard clause's test, condition and value compiled the same way.
    struct Leaf {
        const Expr* value = nullptr;
        const Expr* guard_condition = nullptr;
        TestFn guard_test = nullptr;
        const Expr* guard_value = nullptr;
    };
    const Leaf* leaf = nullptr;
    // When the body ends with a `match` or a `try` instead (lead holds the statements before
    // it): the call runs that statement as the source of its result, so that an arm or a try
    // body of one `return value` gives the value without the return slot.
    const struct Match* tail_match = nullptr;
    const struct Try* tail_try = nullptr;
    // That `match` alone, found through a table, its subject pure arithmetic or a name (a
    // dispatch): the subject and each arm's `return value` compiled again as a leaf's value is,
    // so that a call finds the arm and gives its value without a frame. An arm's value is a
    // literal, a name or pure arithmetic; null for an arm of anything else, which the call runs
    // in full when it is taken.
    struct Dispatch {
        const Expr* subject;
        const Expr* const* results; // one per arm
        bool pure_subject;          // pure arithmetic, else a parameter, a name or a literal
    };
    const Dispatch* dispatch = nullptr;
    // Every name the body mentions (read, bound, called; nested definitions included), sorted,
    // and whether it can run code of the script other than its own: a call of a user, library or
    // module function, or a `use`. A call of a function that runs no other code and mentions a
    // name nowhere cannot see the caller's variable of that name (core builtins run no script
    // code).
    std::span<const Symbol> mentions;
    bool runs_other_code = true;
    bool cannot_see(Symbol name) const {
        return !runs_other_code && !std::binary_search(mentions.begin(), mentions.end(), name);
    }
};

// The compiled form of one parse's statements, and the nodes of every function in them. A
// function value holds its unit (and through it the syntax tree) for as long as it lives.
class Unit : public std::enable_shared_from_this<Unit> {
  public:
    explicit Unit(std::shared_ptr<const ast::Tree> tree) : tree_(std::move(tree)) {}
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit();

    Block statements;
    Arena arena;
    std::deque<Value> constants; // string literals, shared by every evaluation

  private:
    std::shared_ptr<const ast::Tree> tree_;
};

} // namespace code
} // namespace marrow
