// The statement parser's frame: the program and block loops, the cursor primitives and the trace.
// The statement forms are in parse_stmt.cpp, match in parse_pattern.cpp, expressions in
// parse_expr.cpp.
#include "parser/parser.hpp"

#include "lexer/lexer.hpp"
#include "parser/limits.hpp"
#include "parser/parser_impl.hpp"
#include "support/output.hpp"
#include "support/source_lines.hpp"

#include <algorithm>
#include <cstdint>

namespace marrow {

ast::Program parse_program(const TokenList& tokens, bool debug) {
    return parser_detail::Parser(tokens, debug, nullptr).parse_program();
}

ast::Program parse_program(const TokenList& tokens, bool debug,
                           std::shared_ptr<const SourceMap> source) {
    parser_detail::Parser parser(tokens, debug, nullptr);
    parser.set_source(std::move(source));
    return parser.parse_program();
}

ast::Program parse_program(const TokenList& tokens, bool debug, std::vector<ParseIssue>& issues) {
    issues.clear();
    return parser_detail::Parser(tokens, debug, &issues).parse_program();
}

ast::Program parse_program(const TokenList& tokens, std::vector<ParseIssue>& issues,
                           std::vector<TokenRole>& roles) {
    issues.clear();
    roles.assign(tokens.size(), TokenRole::None);
    parser_detail::Parser parser(tokens, /* debug= */ false, &issues);
    parser.set_roles(&roles);
    return parser.parse_program();
}

std::string too_deep_message(std::string_view source, std::size_t token) {
    TokenPositions positions;
    tokenize(source, positions);
    std::size_t offset =
        token < positions.offsets.size() ? positions.offsets[token] : source.size();
    SourcePosition at = SourceLines(source).position(offset);
    return fmt::format("{} at line {}, column {}", nesting_too_deep, at.line, at.column);
}

namespace parser_detail {

// program -> statement*   at most max_top_level_iterations passes
ast::Program Parser::parse_program() {
    log("=== PARSE PROGRAM START ===");
    std::vector<const ast::Stmt*>& scratch = state_.stmts;
    std::size_t count = 0;
    while (current_kind() != TokenKind::Eof && count < max_top_level_iterations) {
        ++count;
        if (count % parser_progress_interval == 0)
            log("parse_program iteration {} at pos {}", count, pos_);
        std::size_t start = pos_;
        if (const ast::Stmt* stmt = parse_statement())
            scratch.push_back(stmt);
        if (pos_ == start) {
            log("NO PROGRESS AT POS {}! Forcing advance.", pos_);
            note_unexpected();
            advance();
        }
    }
    // Written also when the last allowed pass happened to reach the end. A caller that collects
    // the issues gets one in its place.
    if (count == max_top_level_iterations && state_.issues == nullptr)
        write_err(fmt::format("[PARSER ERROR] Max iterations ({}) reached at pos {}\n",
                              max_top_level_iterations, pos_));
    if (count == max_top_level_iterations && current_kind() != TokenKind::Eof)
        state_.note_over(pos_, "more than {} statements; the rest of the text is not parsed",
                         max_top_level_iterations);
    ast::List<ast::Stmt> program = state_.take_stmts(0);
    log("=== PARSE PROGRAM END === Parsed {} statements", program.size());
    return ast::Program(std::move(state_.tree), program, state_.too_deep_at);
}

// block -> statement*   up to '}' or the end; the caller consumes the braces
ast::List<ast::Stmt> Parser::parse_block() {
    log("parse_block() START");
    std::vector<const ast::Stmt*>& scratch = state_.stmts;
    std::size_t base = scratch.size();
    ++depth_;
    std::size_t count = 0;
    while (current_kind() != TokenKind::RBrace && current_kind() != TokenKind::Eof &&
           count < max_block_iterations) {
        ++count;
        if (count % parser_progress_interval == 0)
            log("parse_block iteration {} at pos {}", count, pos_);
        std::size_t start = pos_;
        if (const ast::Stmt* stmt = parse_statement())
            scratch.push_back(stmt);
        if (pos_ == start) {
            log("NO PROGRESS IN BLOCK AT POS {}! Forcing advance.", pos_);
            note_unexpected();
            advance();
        }
    }
    --depth_;
    if (count == max_block_iterations && current_kind() != TokenKind::RBrace &&
        current_kind() != TokenKind::Eof)
        state_.note_over(pos_, "more than {} statements in one block; the block ends here",
                         max_block_iterations);
    ast::List<ast::Stmt> body = state_.take_stmts(base);
    log("parse_block() END with {} statements", body.size());
    return body;
}

// '{' block '}' after a '{' already consumed: the closing brace is optional.
ast::List<ast::Stmt> Parser::parse_braced_block() {
    const std::size_t opener = pos_ - 1;
    ast::List<ast::Stmt> body = parse_block();
    expect_block_end(opener);
    return body;
}

// The '}' of the block opened at token index opener; a missing one is noted, at the '{' when the
// text ends first.
void Parser::expect_block_end(std::size_t opener) {
    mark(opener, TokenRole::BlockOpen);
    if (current_kind() == TokenKind::RBrace)
        mark(ParseState::token_index(pos_), TokenRole::BlockClose);
    if (expect(TokenKind::RBrace))
        return;
    if (current_kind() == TokenKind::Eof)
        state_.note_over(opener, "unclosed '{{': the text ends before its '}}'");
    else
        state_.note(pos_, "expected '}}', found {}", kind_spelling(current_kind()));
}

// One expression on its own cursor over the rest of the list; the tokens it consumed are then
// skipped here without advance() lines.
const ast::Expr& Parser::parse_expression(bool statement) {
    ExprParser parser(tokens_.from(pos_), state_, statement);
    const ast::Expr& expr = parser.parse_expression();
    pos_ += parser.consumed();
    return expr;
}

ast::List<ast::Stmt> Parser::single(const ast::Stmt* stmt) {
    std::size_t base = state_.stmts.size();
    state_.stmts.push_back(stmt);
    return state_.take_stmts(base);
}

const ast::Stmt* Parser::fail(std::string_view message) {
    log("{}", message);
    return nullptr;
}

const ast::Stmt* Parser::fail_expecting(std::string_view what, std::string_view message) {
    state_.note_over(pos_, "expected {}, found {}; the statement is dropped", what,
                     kind_spelling(current_kind()));
    return fail(message);
}

void Parser::optional_semicolon() {
    if (current_kind() == TokenKind::Semicolon) {
        log("Consuming semicolon");
        advance();
    }
}

// Callers pass kinds without payload, so comparing kinds is comparing tokens.
bool Parser::expect(TokenKind kind) {
    if (current_kind() == kind) {
        log("expect({}) OK", kind_name(kind));
        advance();
        return true;
    }
    if (debug_)
        log("expect({}) FAILED, got {}", kind_name(kind), debug_text(current()));
    return false;
}

void Parser::write_log(std::string_view message) const {
    write_err(fmt::format("[PARSER] pos={} token={} | {}\n", pos_, debug_text(current()), message));
}

} // namespace parser_detail

} // namespace marrow
