// The syntax tree. A parse makes one Tree: every node of the parse lives in the tree's arena, at
// the size of its own kind, and refers to its children by pointer (a child that is always there
// by reference). The tree is immutable once parsed and is shared, never copied: the Program
// that parse_program returns and every function value made from it hold the Tree, so a
// function's parameters and body live as long as the function. Names are interned symbols
// (their text is symbol_name()). Operators are stored as the kind of their token: every operator
// token is one without payload, so nothing is lost.
//
// A node starts with its kind. get_if<T>(node) gives the node as a T when it is one, and
// visit(f, node) calls f with the node as its own type.
#pragma once

#include "lexer/token.hpp"
#include "support/arena.hpp"
#include "support/symbol.hpp"

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace marrow {
class SourceMap;
}

namespace marrow::ast {

enum class ExprKind : std::uint8_t {
    Number,
    Float,
    String,
    Boolean,
    Identifier,
    BinaryOp,
    UnaryOp,
    Call,
    Array,
    Dict,
    Index,
    Range,
};

enum class StmtKind : std::uint8_t {
    Let,
    Assign,
    CompoundAssign,
    Function,
    If,
    While,
    For,
    Match,
    Try,
    Return,
    Break,
    Continue,
    Global,
    Use,
    Expr,
};

// Every node keeps the index of the token where it begins (for an operator, the operator's; for a
// call, its callee's; 0 for the few nodes the parser makes up, such as the 0 it puts in place of a
// missing expression): the way back to the source for runtime error locations. It sits in what
// would be padding of most nodes.
struct Expr {
    ExprKind kind;
    std::uint32_t token = 0;
};

struct Stmt {
    StmtKind kind;
    std::uint32_t token = 0;
};

// A list of nodes in source order. It holds pointers to the nodes and yields the nodes.
template <class T> class List {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        iterator() = default;
        explicit iterator(const T* const* at) : at_(at) {}
        const T& operator*() const { return **at_; }
        const T* operator->() const { return *at_; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }

      private:
        const T* const* at_ = nullptr;
    };

    List() = default;
    explicit List(std::span<const T* const> items) : items_(items.data()), size_(items.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return *items_[i]; }
    iterator begin() const { return iterator(items_); }
    iterator end() const { return iterator(items_ + size_); }

  private:
    const T* const* items_ = nullptr;
    std::size_t size_ = 0;
};

// Expressions.

struct Number : Expr {
    static constexpr ExprKind tag = ExprKind::Number;
    std::int64_t value;
};
struct Float : Expr {
    static constexpr ExprKind tag = ExprKind::Float;
    double value;
};
struct String : Expr {
    static constexpr ExprKind tag = ExprKind::String;
    std::string_view value;
};
struct Boolean : Expr {
    static constexpr ExprKind tag = ExprKind::Boolean;
    bool value;
};
struct Identifier : Expr {
    static constexpr ExprKind tag = ExprKind::Identifier;
    Symbol name;
};
struct BinaryOp : Expr {
    static constexpr ExprKind tag = ExprKind::BinaryOp;
    TokenKind op;
    const Expr* left;
    const Expr* right;
};
struct UnaryOp : Expr {
    static constexpr ExprKind tag = ExprKind::UnaryOp;
    TokenKind op;
    const Expr* operand;
};
// The name is "f", "m.f" or "call" (see the parser's postfix rules). For a dotted name the
// parser also fills module ("m") and member ("f"), split at the first dot; otherwise both are
// no_symbol.
struct Call : Expr {
    static constexpr ExprKind tag = ExprKind::Call;
    Symbol name;
    Symbol module;
    Symbol member;
    List<Expr> args;
};
struct Array : Expr {
    static constexpr ExprKind tag = ExprKind::Array;
    List<Expr> items;
};
// A key and its value, named like the members of a pair.
struct DictEntry {
    std::string_view first;
    const Expr* second;
};
struct Dict : Expr {
    static constexpr ExprKind tag = ExprKind::Dict;
    std::span<const DictEntry> entries; // source order, duplicates kept
};
struct Index : Expr {
    static constexpr ExprKind tag = ExprKind::Index;
    const Expr* object;
    const Expr* index;
};
struct Range : Expr {
    static constexpr ExprKind tag = ExprKind::Range;
    const Expr* start;
    const Expr* end;
};

// Statements.

class Tree;

struct Let : Stmt {
    static constexpr StmtKind tag = StmtKind::Let;
    Symbol name;
    const Expr& value;
};
struct Assign : Stmt {
    static constexpr StmtKind tag = StmtKind::Assign;
    Symbol name;
    const Expr& value;
};
struct CompoundAssign : Stmt {
    static constexpr StmtKind tag = StmtKind::CompoundAssign;
    TokenKind op; // PlusAssign, MinusAssign, StarAssign or SlashAssign
    Symbol name;
    const Expr& value;
};
struct Function : Stmt {
    static constexpr StmtKind tag = StmtKind::Function;
    Symbol name;
    std::span<const Symbol> params;
    List<Stmt> body;
    const Tree* tree; // the tree the function lives in, which a function value keeps alive
};
struct If : Stmt {
    static constexpr StmtKind tag = StmtKind::If;
    const Expr& condition;
    List<Stmt> then_body;
    std::optional<List<Stmt>> else_body;
};
struct While : Stmt {
    static constexpr StmtKind tag = StmtKind::While;
    const Expr& condition;
    List<Stmt> body;
};
struct For : Stmt {
    static constexpr StmtKind tag = StmtKind::For;
    Symbol var;
    const Expr& iter;
    List<Stmt> body;
};
// A pattern is a value (an expression) or the wildcard `_` (no value).
struct Pattern {
    const Expr* value;
};
struct MatchArm {
    Pattern pattern;
    List<Stmt> body;
};
struct Match : Stmt {
    static constexpr StmtKind tag = StmtKind::Match;
    const Expr& expr;
    std::span<const MatchArm> arms;
};
struct Try : Stmt {
    static constexpr StmtKind tag = StmtKind::Try;
    Symbol catch_var;
    List<Stmt> body;
    List<Stmt> catch_body;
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
    std::string_view module; // dotted, as written
    std::optional<std::string_view> alias;
    std::optional<std::span<const std::string_view>> items;
};
// An expression used as a statement; its debug form is Expr(...).
struct ExprStmt : Stmt {
    static constexpr StmtKind tag = StmtKind::Expr;
    const Expr& expr;
};

// The node as a T, or null when it is another kind.
template <class T, class Node>
requires std::derived_from<T, Node>
const T* get_if(const Node& node) {
    return node.kind == T::tag ? static_cast<const T*>(&node) : nullptr;
}

template <class T, class Node>
requires std::derived_from<T, Node>
bool holds(const Node& node) {
    return node.kind == T::tag;
}

// The node as a T, which it must be.
template <class T, class Node>
requires std::derived_from<T, Node>
const T& get(const Node& node) {
    assert(node.kind == T::tag);
    return static_cast<const T&>(node);
}

namespace detail {

// True when the kinds are listed in the order of their enumeration, each once, and cover it up to
// `last`: a list written apart from the enumeration cannot drift from it unnoticed.
template <auto last, class... Kinds> constexpr bool lists_every_kind() {
    std::size_t position = 0;
    bool in_order = ((static_cast<std::size_t>(Kinds::tag) == position++) && ...);
    return in_order && sizeof...(Kinds) == static_cast<std::size_t>(last) + 1;
}

// Calls f with a node as its own kind through a table of one small function per kind, listed in
// the order of the kinds' enumeration.
template <class Node, class... Kinds> struct Dispatch {
    template <class F> static decltype(auto) call(F& f, const Node& node) {
        using First = std::tuple_element_t<0, std::tuple<Kinds...>>;
        using Result = decltype(f(std::declval<const First&>()));
        static constexpr Result (*table[])(F&, const Node&) = {
            [](F& fn, const Node& n) -> Result { return fn(static_cast<const Kinds&>(n)); }...};
        return table[static_cast<std::size_t>(node.kind)](f, node);
    }
};

} // namespace detail

// The last enumerator of each kind list; a kind added after it must move these.
inline constexpr ExprKind last_expr_kind = ExprKind::Range;
inline constexpr StmtKind last_stmt_kind = StmtKind::Expr;

// f(node as its own type); every kind returns the same type.
template <class F> decltype(auto) visit(F&& f, const Expr& e) {
    static_assert(
        detail::lists_every_kind<last_expr_kind, Number, Float, String, Boolean, Identifier,
                                 BinaryOp, UnaryOp, Call, Array, Dict, Index, Range>(),
        "visit must list every expression kind in the order of ExprKind");
    return detail::Dispatch<Expr, Number, Float, String, Boolean, Identifier, BinaryOp, UnaryOp,
                            Call, Array, Dict, Index, Range>::call(f, e);
}

template <class F> decltype(auto) visit(F&& f, const Stmt& s) {
    static_assert(
        detail::lists_every_kind<last_stmt_kind, Let, Assign, CompoundAssign, Function, If, While,
                                 For, Match, Try, Return, Break, Continue, Global, Use, ExprStmt>(),
        "visit must list every statement kind in the order of StmtKind");
    return detail::Dispatch<Stmt, Let, Assign, CompoundAssign, Function, If, While, For, Match, Try,
                            Return, Break, Continue, Global, Use, ExprStmt>::call(f, s);
}

// The nodes of one parse. Made only by the parser, always owned by a shared_ptr.
class Tree : public std::enable_shared_from_this<Tree> {
  public:
    Arena arena;
    // Where the tokens came from, for runtime error locations; set only when they are wanted.
    std::shared_ptr<const SourceMap> source;
};

// What parse_program gives: the top-level statements and the tree that holds them. Copying a
// program shares the tree, which nothing changes after the parse.
class Program {
  public:
    Program() = default;
    Program(std::shared_ptr<const Tree> tree, List<Stmt> statements,
            std::optional<std::size_t> too_deep_at = std::nullopt)
        : tree_(std::move(tree)), statements_(statements), too_deep_at_(too_deep_at) {}

    const List<Stmt>& statements() const { return statements_; }
    const std::shared_ptr<const Tree>& tree() const { return tree_; }
    std::size_t size() const { return statements_.size(); }
    bool empty() const { return statements_.empty(); }
    const Stmt& operator[](std::size_t i) const { return statements_[i]; }
    List<Stmt>::iterator begin() const { return statements_.begin(); }
    List<Stmt>::iterator end() const { return statements_.end(); }

    // The index of the first token nested past the parser's limit, if any. Text there was not
    // parsed as written, so such a program must not run.
    std::optional<std::size_t> too_deep_at() const { return too_deep_at_; }

  private:
    std::shared_ptr<const Tree> tree_;
    List<Stmt> statements_;
    std::optional<std::size_t> too_deep_at_;
};

// A function statement held with the tree it lives in.
inline std::shared_ptr<const Function> share(const Function& function) {
    return {function.tree->shared_from_this(), &function};
}

// Debug text forms, e.g. Let { name: "total", value: BinaryOp { left: Identifier("price"),
// op: Star, right: Number(2) } }.
std::string debug_text(const Expr& expr);
std::string debug_text(const Stmt& stmt);
std::string debug_text(const Pattern& pattern);
std::string debug_text(const MatchArm& arm);
std::string debug_text(const List<Stmt>& stmts); // [a, b]
inline std::string debug_text(const Program& program) {
    return debug_text(program.statements());
}

} // namespace marrow::ast
