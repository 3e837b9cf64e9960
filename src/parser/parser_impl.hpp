// The parser's two halves, private to src/parser. Parser walks statements and writes the trace;
// ExprParser parses one expression on a cursor over the rest of the same token list and writes
// nothing. Both share one nesting counter, so blocks, brackets and prefix operators draw on a
// single depth budget (max_syntax_nesting), one cache of interned names and the list of issues.
#pragma once

#include "lexer/token.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::parser_detail {

// A name in a trace line; its text is looked up only when the line is written.
struct TraceName {
    Symbol symbol;
};

} // namespace marrow::parser_detail

template <>
struct fmt::formatter<marrow::parser_detail::TraceName> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(marrow::parser_detail::TraceName name, Context& context) const {
        return fmt::formatter<std::string_view>::format(marrow::symbol_name(name.symbol), context);
    }
};

namespace marrow::parser_detail {

// The tokens from one position of a token list to its end, viewed, not copied.
class TokenView {
  public:
    explicit TokenView(const TokenList& list, std::size_t start = 0)
        : list_(&list), start_(std::min(start, list.size())) {}

    std::size_t size() const { return list_->size() - start_; }
    // The token at pos, or an Eof token past the end.
    Token at(std::size_t pos) const { return pos < size() ? (*list_)[start_ + pos] : Token(); }
    TokenKind kind_at(std::size_t pos) const {
        return pos < size() ? list_->kind(start_ + pos) : TokenKind::Eof;
    }
    // The name of the Identifier at pos.
    Symbol symbol_at(std::size_t pos) const { return list_->symbol(start_ + pos); }
    // True when the token after pos exists and has the given kind.
    bool next_is(std::size_t pos, TokenKind kind) const {
        return pos + 1 < size() && list_->kind(start_ + pos + 1) == kind;
    }
    TokenView from(std::size_t pos) const { return TokenView(*list_, start_ + pos); }
    // The index of pos in the whole list.
    std::size_t index_of(std::size_t pos) const { return start_ + pos; }

  private:
    const TokenList* list_;
    std::size_t start_;
};

// Copies the items from base up out of a scratch stack into the arena, at exactly their number,
// and pops them. Lists are gathered on shared stacks, so nested lists never interleave in the
// arena and no list carries the spare room of a growing vector.
template <class T>
std::span<const T> take_from(Arena& arena, std::vector<T>& scratch, std::size_t base) {
    std::span<const T> items =
        arena.copy(std::span<const T>(scratch.data() + base, scratch.size() - base));
    scratch.resize(base);
    return items;
}

// What the statement parser shares with every expression parser it starts.
struct ParseState {
    std::shared_ptr<ast::Tree> tree = std::make_shared<ast::Tree>();
    Arena& arena = tree->arena;
    int depth = 0; // the nesting counter: blocks and expressions draw on one budget
    SymbolCache symbols;
    std::vector<const ast::Stmt*> stmts; // scratch stacks for take_from
    std::vector<const ast::Expr*> exprs;
    std::vector<ast::DictEntry> entries;
    std::vector<ast::MatchArm> arms;
    std::vector<ParseIssue>* issues = nullptr; // filled only when a caller asks for them
    std::optional<std::size_t> too_deep_at;    // the first token past the nesting limit

    // Records a place where text was dropped, skipped or recovered from; the message is formatted
    // only when someone listens, and a second issue at the same token adds nothing.
    // Once the text went too deep nothing more is noted: what follows is the nesting unwinding.
    template <class... Args>
    void note(std::size_t token, fmt::format_string<Args...> message, Args&&... args) {
        if (issues == nullptr || too_deep_at || (!issues->empty() && issues->back().token == token))
            return;
        issues->push_back({token, fmt::format(message, std::forward<Args>(args)...)});
    }
    // The same, but it replaces an issue already noted at the same token: the better message for
    // a place that an inner rule noted first.
    template <class... Args>
    void note_over(std::size_t token, fmt::format_string<Args...> message, Args&&... args) {
        if (issues != nullptr && !too_deep_at && !issues->empty() && issues->back().token == token)
            issues->pop_back();
        note(token, message, std::forward<Args>(args)...);
    }
    // Marks the program as nested too deep; only the first place is reported.
    void too_deep(std::size_t token) {
        if (too_deep_at)
            return;
        note_over(token, "{}", nesting_too_deep);
        too_deep_at = token;
    }

    std::uint32_t stmt_token = 0; // where the statement being parsed begins

    // A node of kind T in the tree, from its fields after the kind. A statement begins at
    // stmt_token; an expression made here has no place of its own (see node_at).
    template <class T, class... Fields> const T* node(Fields&&... fields) {
        if constexpr (std::derived_from<T, ast::Expr>)
            return arena.make<T>(ast::Expr{T::tag}, std::forward<Fields>(fields)...);
        else
            return arena.make<T>(ast::Stmt{T::tag, stmt_token}, std::forward<Fields>(fields)...);
    }
    // An expression node that begins at the token with the given index.
    template <class T, class... Fields> const T* node_at(std::size_t token, Fields&&... fields) {
        return arena.make<T>(ast::Expr{T::tag, token_index(token)},
                             std::forward<Fields>(fields)...);
    }
    static std::uint32_t token_index(std::size_t token) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(token, UINT32_MAX));
    }

    // The statements from base up on the scratch stack, as a list in the tree.
    ast::List<ast::Stmt> take_stmts(std::size_t base) {
        return ast::List<ast::Stmt>(take_from(arena, stmts, base));
    }
    ast::List<ast::Expr> take_exprs(std::size_t base) {
        return ast::List<ast::Expr>(take_from(arena, exprs, base));
    }
};

class ExprParser {
  public:
    // tokens: the remaining tokens, viewed, not copied.
    // statement: the expression is a whole statement, so a token that cannot begin it is for the
    // statement parser to report.
    ExprParser(TokenView tokens, ParseState& state, bool statement)
        : tokens_(tokens), depth_(state.depth), state_(state), statement_(statement) {}

    // One expression from the current position; always an expression, Number(0) when the
    // current token cannot begin one (nothing is consumed then).
    const ast::Expr& parse_expression();

    // The number of tokens consumed so far.
    std::size_t consumed() const { return pos_; }

  private:
    const ast::Expr* expression();
    const ast::Expr* parse_binary(int min_power);
    const ast::Expr* parse_unary();
    const ast::Expr* parse_postfix(const ast::Expr* expr);
    const ast::Expr* parse_primary();
    const ast::Expr* parse_array();
    const ast::Expr* parse_dict();
    const ast::Expr* parse_call(const ast::Expr* callee, std::size_t opener);
    void parse_arguments();
    const ast::Expr* number_zero();
    void expect_closer(TokenKind closer, std::size_t opener);

    int operator_power() const;
    Token current() const { return tokens_.at(pos_); }
    TokenKind current_kind() const { return tokens_.kind_at(pos_); }
    Symbol current_symbol() const { return tokens_.symbol_at(pos_); } // at an Identifier
    bool next_is(TokenKind kind) const { return tokens_.next_is(pos_, kind); }
    bool match_token(TokenKind kind);
    std::size_t index() const { return tokens_.index_of(pos_); } // of the current token

    TokenView tokens_;
    std::size_t pos_ = 0;
    int& depth_;
    ParseState& state_;
    bool statement_;
};

class Parser {
  public:
    Parser(const TokenList& tokens, bool debug, std::vector<ParseIssue>* issues)
        : tokens_(tokens), debug_(debug) {
        state_.issues = issues;
    }

    ast::Program parse_program();
    void set_source(std::shared_ptr<const SourceMap> source) {
        state_.tree->source = std::move(source);
    }
    void set_roles(std::vector<TokenRole>* roles) { roles_ = roles; }

  private:
    // A statement parser gives the statement, or null when the form failed.
    const ast::Stmt* parse_statement();
    const ast::Stmt* parse_form();
    ast::List<ast::Stmt> parse_block();
    std::span<const Symbol> parse_params();
    const ast::Stmt* parse_let();
    const ast::Stmt* parse_assign();
    const ast::Stmt* parse_compound_assign();
    const ast::Stmt* parse_function();
    const ast::Stmt* parse_return();
    const ast::Stmt* parse_if();
    std::optional<ast::List<ast::Stmt>> parse_else();
    const ast::Stmt* parse_while();
    const ast::Stmt* parse_for();
    template <class T> const ast::Stmt* parse_break_or_continue();
    const ast::Stmt* parse_try();
    const ast::Stmt* parse_match();
    std::optional<ast::MatchArm> parse_match_arm();
    ast::Pattern parse_pattern();
    const ast::Stmt* parse_global();
    const ast::Stmt* parse_use();
    std::span<const std::string_view> parse_use_items();
    const ast::Stmt* parse_expression_statement();

    const ast::Expr& parse_expression(bool statement = false);
    ast::List<ast::Stmt> parse_braced_block();
    // Notes a block whose '}' is missing; opener is the index of its '{'.
    void expect_block_end(std::size_t opener);
    // Notes that the current token is not what the form needed, and fails the form.
    const ast::Stmt* fail_expecting(std::string_view what, std::string_view message);
    // The statement list of one statement.
    ast::List<ast::Stmt> single(const ast::Stmt* stmt);
    const ast::Stmt* fail(std::string_view message);
    void note_unexpected();
    void optional_semicolon();
    void advance() {
        if (pos_ < tokens_.size()) {
            log("advance() -> pos {}", pos_ + 1);
            ++pos_;
        }
    }
    bool expect(TokenKind kind);
    Token current() const { return tokens_.at(pos_); }
    TokenKind current_kind() const { return tokens_.kind_at(pos_); }
    Symbol current_symbol() const { return tokens_.symbol_at(pos_); } // at an Identifier
    bool next_is(TokenKind kind) const { return tokens_.next_is(pos_, kind); }

    // Writes one trace line when the trace is on. Arguments are formatted only then, so callers
    // pass cheap values (numbers, names); a costly one is computed behind `if (debug_)`.
    template <class... Args> void log(fmt::format_string<Args...> message, Args&&... args) {
        if (debug_)
            write_log(fmt::format(message, std::forward<Args>(args)...));
    }
    void write_log(std::string_view message) const;

    Symbol intern(std::string_view name) { return state_.symbols.intern(name); }

    // Notes a token's role for the formatter, when it asked.
    void mark(std::size_t token, TokenRole role) {
        if (roles_ != nullptr && token < roles_->size())
            (*roles_)[token] = role;
    }

    TokenView tokens_;
    std::size_t pos_ = 0;
    bool debug_;
    ParseState state_;
    int& depth_ = state_.depth;
    std::vector<TokenRole>* roles_ = nullptr;
};

} // namespace marrow::parser_detail
