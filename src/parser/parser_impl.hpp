// The parser's two halves, private to src/parser. Parser walks statements and writes the trace;
// ExprParser parses one expression on a cursor over the rest of the same token list and writes
// nothing. Both share one nesting counter, so blocks and expressions draw on a single depth budget
// (max_syntax_nesting), and one cache of interned names.
#pragma once

#include "lexer/token.hpp"
#include "parser/ast.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::parser_detail {

// What current_token() gives past the end of the list.
extern const Token eof_token;

// The token at pos, or eof_token past the end of the list.
inline const Token& token_at(std::span<const Token> tokens, std::size_t pos) {
    return pos < tokens.size() ? tokens[pos] : eof_token;
}

// True when the token after pos exists and has the given kind.
inline bool next_is(std::span<const Token> tokens, std::size_t pos, TokenKind kind) {
    return pos + 1 < tokens.size() && tokens[pos + 1].kind == kind;
}

// Moves the items from base up out of a scratch stack into a list of exactly their number, and
// pops them. Lists built through one shared stack never carry the spare capacity of a growing
// vector: the tree of a large script is a third smaller and costs that many fewer page faults.
template <class T> std::vector<T> take_from(std::vector<T>& scratch, std::size_t base) {
    std::vector<T> out;
    out.reserve(scratch.size() - base);
    for (std::size_t i = base; i < scratch.size(); ++i)
        out.push_back(std::move(scratch[i]));
    scratch.erase(scratch.begin() + static_cast<std::ptrdiff_t>(base), scratch.end());
    return out;
}

// What the statement parser shares with every expression parser it starts.
struct ParseState {
    int depth = 0; // the nesting counter: blocks and expressions draw on one budget
    SymbolCache symbols;
    std::vector<ast::Stmt> stmts; // scratch stacks for take_from
    std::vector<ast::Expr> exprs;
    std::vector<ast::DictEntry> entries;
};

class ExprParser {
  public:
    // tokens: the remaining tokens, viewed, not copied.
    ExprParser(std::span<const Token> tokens, ParseState& state)
        : tokens_(tokens), depth_(state.depth), state_(state) {}

    // One expression from the current position; always an expression, Number(0) when the
    // current token cannot begin one (nothing is consumed then).
    ast::Expr parse_expression();

    // The number of tokens consumed so far.
    std::size_t consumed() const { return pos_; }

  private:
    // An expression with its height (a leaf is 1). The height is what lets operator and suffix
    // chains, which build left-deep trees without recursing, respect the nesting budget.
    struct Parsed {
        ast::Expr expr;
        int height;
    };

    Parsed expression();
    Parsed parse_binary(int min_power);
    Parsed parse_unary();
    Parsed parse_postfix(Parsed primary);
    Parsed parse_primary();
    Parsed parse_array();
    Parsed parse_dict();
    Parsed parse_call(Parsed callee);
    int parse_arguments(std::vector<ast::Expr>& into);

    bool room_above(int height) const;
    int operator_power() const;
    const Token& current() const { return token_at(tokens_, pos_); }
    bool next_is(TokenKind kind) const { return parser_detail::next_is(tokens_, pos_, kind); }
    bool match_token(TokenKind kind);

    std::span<const Token> tokens_;
    std::size_t pos_ = 0;
    int& depth_;
    ParseState& state_;
};

class Parser {
  public:
    Parser(std::span<const Token> tokens, bool debug) : tokens_(tokens), debug_(debug) {}

    std::vector<ast::Stmt> parse_program();

  private:
    std::optional<ast::Stmt> parse_statement();
    std::optional<ast::Stmt> parse_form();
    std::vector<ast::Stmt> parse_block();
    std::vector<Symbol> parse_params();
    std::optional<ast::Stmt> parse_let();
    std::optional<ast::Stmt> parse_assign();
    std::optional<ast::Stmt> parse_compound_assign();
    std::optional<ast::Stmt> parse_function();
    std::optional<ast::Stmt> parse_return();
    std::optional<ast::Stmt> parse_if();
    std::optional<std::vector<ast::Stmt>> parse_else();
    std::optional<ast::Stmt> parse_while();
    std::optional<ast::Stmt> parse_for();
    std::optional<ast::Stmt> parse_break_or_continue(ast::Stmt stmt);
    std::optional<ast::Stmt> parse_try();
    std::optional<ast::Stmt> parse_match();
    std::optional<ast::MatchArm> parse_match_arm();
    ast::Pattern parse_pattern();
    std::optional<ast::Stmt> parse_global();
    std::optional<ast::Stmt> parse_use();
    std::vector<std::string> parse_use_items();
    std::optional<ast::Stmt> parse_expression_statement();

    ast::Expr parse_expression();
    std::vector<ast::Stmt> parse_braced_block();
    std::optional<ast::Stmt> fail(std::string_view message);
    void optional_semicolon();
    void advance();
    bool expect(TokenKind kind);
    const Token& current() const { return token_at(tokens_, pos_); }
    bool next_is(TokenKind kind) const { return parser_detail::next_is(tokens_, pos_, kind); }

    // Writes one trace line when the trace is on. Arguments are formatted only then, so callers
    // pass cheap values (numbers, names); a costly one is computed behind `if (debug_)`.
    template <class... Args> void log(fmt::format_string<Args...> message, Args&&... args) {
        if (debug_)
            write_log(fmt::format(message, std::forward<Args>(args)...));
    }
    void write_log(std::string_view message) const;

    Symbol intern(std::string_view name) { return state_.symbols.intern(name); }

    std::span<const Token> tokens_;
    std::size_t pos_ = 0;
    bool debug_;
    ParseState state_;
    int& depth_ = state_.depth;
};

} // namespace marrow::parser_detail
