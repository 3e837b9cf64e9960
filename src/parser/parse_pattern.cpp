// match and its arms. A pattern is a lone `_` (the wildcard) or an ordinary expression.
#include "parser/limits.hpp"
#include "parser/parser_impl.hpp"

namespace marrow::parser_detail {

// match -> 'match' expression '{' arm* '}'?   arms end early at the first one without '=>'
const ast::Stmt* Parser::parse_match() {
    log("parse_match() START");
    advance();
    const ast::Expr& subject = parse_expression();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after the subject of 'match'", "parse_match() END (failed)");
    const std::size_t opener = pos_ - 1;
    std::vector<ast::MatchArm>& arms = state_.arms;
    const std::size_t base = arms.size();
    std::size_t started = 0;
    while (current_kind() != TokenKind::RBrace && current_kind() != TokenKind::Eof &&
           started < max_match_arms) {
        ++started;
        log("Match arm {}", started);
        ++depth_; // an arm's pattern and body sit one level below the match
        std::optional<ast::MatchArm> arm = parse_match_arm();
        --depth_;
        if (!arm)
            break;
        arms.push_back(*arm);
    }
    if (started == max_match_arms && current_kind() != TokenKind::RBrace &&
        current_kind() != TokenKind::Eof)
        state_.note_over(pos_, "more than {} arms in one match; the match ends here",
                         max_match_arms);
    expect_block_end(opener);
    std::span<const ast::MatchArm> taken = take_from(state_.arena, arms, base);
    log("parse_match() END with {} arms", taken.size());
    return state_.node<ast::Match>(subject, taken);
}

// arm -> pattern '=>' ('{' block '}'? | expression) ';'?
std::optional<ast::MatchArm> Parser::parse_match_arm() {
    mark(pos_, TokenRole::ArmStart);
    ast::Pattern pattern = parse_pattern();
    if (!expect(TokenKind::FatArrow)) {
        log("No fat arrow found, breaking match");
        state_.note_over(pos_, "expected '=>' after the pattern, found {}; the match ends here",
                         kind_spelling(current_kind()));
        return std::nullopt;
    }
    ast::List<ast::Stmt> body;
    if (current_kind() == TokenKind::LBrace) {
        advance();
        body = parse_braced_block();
    } else {
        body = single(state_.node<ast::ExprStmt>(parse_expression()));
    }
    optional_semicolon();
    return ast::MatchArm{pattern, body};
}

// pattern -> '_' | expression   `_` is the wildcard whatever follows it
ast::Pattern Parser::parse_pattern() {
    if (current_kind() == TokenKind::Identifier && current().text() == "_") {
        advance();
        return ast::Pattern{nullptr};
    }
    return ast::Pattern{&parse_expression()};
}

} // namespace marrow::parser_detail
