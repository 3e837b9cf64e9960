// The syntax tree: a plain value tree that owns its children. Names are interned symbols (their
// text is symbol_name()). Operators are stored as the kind of their token: every operator token
// is one without payload, so nothing is lost. Function bodies and parameter lists are immutable
// and held by shared pointers, so a function value can share them with the tree; since nothing
// ever writes through them, sharing cannot be told from copying.
#pragma once

#include "lexer/token.hpp"
#include "parser/box.hpp"
#include "support/symbol.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace marrow::ast {

struct Expr;
struct Stmt;

struct Number {
    std::int64_t value;
};
struct Float {
    double value;
};
struct String {
    std::string value;
};
struct Boolean {
    bool value;
};
struct Identifier {
    Symbol name;
};
struct BinaryOp {
    Box<Expr> left;
    TokenKind op;
    Box<Expr> right;
};
struct UnaryOp {
    TokenKind op;
    Box<Expr> operand;
};
// The name is "f", "m.f" or "call" (see the parser's postfix rules). For a dotted name the
// parser also fills module ("m") and member ("f"), split at the first dot; otherwise both are
// no_symbol.
struct Call {
    Symbol name;
    std::vector<Expr> args;
    Symbol module = no_symbol;
    Symbol member = no_symbol;
};
struct Array {
    std::vector<Expr> items;
};
struct DictEntry; // completed below Expr
struct Dict {
    std::vector<DictEntry> entries; // source order, duplicates kept
};
struct Index {
    Box<Expr> object;
    Box<Expr> index;
};
struct Range {
    Box<Expr> start;
    Box<Expr> end;
};

struct Expr {
    std::variant<Number, Float, String, Boolean, Identifier, BinaryOp, UnaryOp, Call, Array, Dict,
                 Index, Range>
        node;
};

// A key and its value, named like the members of a pair. A plain struct on purpose: clang
// instantiates std::pair<std::string, Expr> in the middle of checking Expr's own traits and
// rejects the cycle.
struct DictEntry {
    std::string first;
    Expr second;
};

struct Let {
    Symbol name;
    Expr value;
};
struct Assign {
    Symbol name;
    Expr value;
};
struct CompoundAssign {
    Symbol name;
    TokenKind op; // PlusAssign, MinusAssign, StarAssign or SlashAssign
    Expr value;
};
struct Function {
    Symbol name;
    std::shared_ptr<const std::vector<Symbol>> params;
    std::shared_ptr<const std::vector<Stmt>> body;
};
struct If {
    Expr condition;
    std::vector<Stmt> then_body;
    std::optional<std::vector<Stmt>> else_body;
};
struct While {
    Expr condition;
    std::vector<Stmt> body;
};
struct For {
    Symbol var;
    Expr iter;
    std::vector<Stmt> body;
};
// A pattern is a value (an expression) or the wildcard `_` (no value).
struct Pattern {
    std::optional<Expr> value;
};
struct MatchArm {
    Pattern pattern;
    std::vector<Stmt> body;
};
struct Match {
    Expr expr;
    std::vector<MatchArm> arms;
};
struct Try {
    std::vector<Stmt> body;
    Symbol catch_var;
    std::vector<Stmt> catch_body;
};
struct Return {
    std::optional<Expr> value;
};
struct Break {};
struct Continue {};
struct Global {
    Symbol name;
};
struct Use {
    std::string module; // dotted, as written
    std::optional<std::string> alias;
    std::optional<std::vector<std::string>> items;
};
// An expression used as a statement; its debug form is Expr(...).
struct ExprStmt {
    Expr expr;
};

struct Stmt {
    std::variant<Let, Assign, CompoundAssign, Function, If, While, For, Match, Try, Return, Break,
                 Continue, Global, Use, ExprStmt>
        node;
};

// Debug text forms, e.g. Let { name: "total", value: BinaryOp { left: Identifier("price"),
// op: Star, right: Number(2) } }.
std::string debug_text(const Expr& expr);
std::string debug_text(const Stmt& stmt);
std::string debug_text(const Pattern& pattern);
std::string debug_text(const MatchArm& arm);
std::string debug_text(const std::vector<Stmt>& stmts); // [a, b]

} // namespace marrow::ast
