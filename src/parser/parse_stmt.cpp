// The statement forms. A form that fails logs its "(failed)" line and yields nothing; the tokens
// it consumed stay consumed and parsing resumes after them.
#include "parser/limits.hpp"
#include "parser/parser_impl.hpp"
#include "support/number_text.hpp"

#include <memory>

namespace marrow::parser_detail {

namespace {

// This set decides what can become a CompoundAssign: parse_form tests the token after a name with
// it, and parse_compound_assign then stores that token's kind with no check of its own.
// note_unexpected uses the same set to choose its wording, so the two stay in step.
bool is_compound_assign(TokenKind kind) {
    return kind == TokenKind::PlusAssign || kind == TokenKind::MinusAssign ||
           kind == TokenKind::StarAssign || kind == TokenKind::SlashAssign;
}

// ["a", "b"]
std::string names_debug_text(std::span<const Symbol> names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each element but the first, so an empty span gives "[]" and no
        // trailing comma can appear.
        if (i > 0)
            out += ", ";
        out += quoted_text(symbol_name(names[i]));
    }
    out += ']';
    return out;
}

} // namespace

// The token where no statement can begin, about to be skipped. A lone ';' is an empty statement
// and is not worth a word; '=' after an expression is the commonest way to get here. A reason
// noted at the same token already (a bracket left open, a match cut short) is the better one.
void Parser::note_unexpected() {
    TokenKind kind = current_kind();
    if (kind == TokenKind::Semicolon)
        return;
    // parse_form takes an assignment only when the operator directly follows a name. In `5 = x`
    // the statement ends after 5, and the '=' is left to begin the next one, which is how it
    // arrives here.
    if (kind == TokenKind::Assign || is_compound_assign(kind))
        state_.note(pos_, "unexpected {}: only a plain name can be assigned to; skipped",
                    kind_spelling(kind));
    else
        state_.note(pos_, "unexpected {}; skipped", kind_spelling(kind));
}

// Wraps parse_form with the nesting check and the record of which token the statement starts at.
// The result is null when a form fails, at the end of input and at the nesting limit, so callers
// must test it before they use it.
const ast::Stmt* Parser::parse_statement() {
    log("parse_statement() START");
    const ast::Stmt* result = nullptr;
    // With `>=`, the deepest level that still parses is max_syntax_nesting - 1. parse_else raises
    // depth_ for a nested if, so each link of a long else-if chain counts toward this limit too.
    if (depth_ >= max_syntax_nesting) {
        log("Nesting limit ({}) reached, statement skipped", max_syntax_nesting);
        state_.too_deep(pos_);
    } else {
        const std::uint32_t outer = state_.stmt_token; // a block's statements are made first
        state_.stmt_token = ParseState::token_index(pos_);
        mark(pos_, TokenRole::StatementStart);
        result = parse_form();
        // The enclosing form makes its own node only after its body is parsed, so it must find its
        // own token here again. For `while x { y }`, with tokens counted from 0, the value follows
        // token 0, then 3 for the body, then 0 again when the While node is made.
        state_.stmt_token = outer;
    }
    log("parse_statement() END, result: {}", result ? "Some" : "None");
    return result;
}

// statement -> the form chosen by the current token (and, for a name, the one after it)
const ast::Stmt* Parser::parse_form() {
    switch (current_kind()) {
    case TokenKind::Let:
        log("Parsing LET statement");
        return parse_let();
    case TokenKind::Def:
        log("Parsing DEF statement");
        return parse_function();
    case TokenKind::Return:
        log("Parsing RETURN statement");
        return parse_return();
    case TokenKind::If:
        log("Parsing IF statement");
        return parse_if();
    case TokenKind::While:
        log("Parsing WHILE statement");
        return parse_while();
    case TokenKind::For:
        log("Parsing FOR statement");
        return parse_for();
    case TokenKind::Break:
        log("Parsing BREAK statement");
        return parse_break_or_continue<ast::Break>();
    case TokenKind::Continue:
        log("Parsing CONTINUE statement");
        return parse_break_or_continue<ast::Continue>();
    case TokenKind::Match:
        log("Parsing MATCH statement");
        return parse_match();
    case TokenKind::Try:
        log("Parsing TRY statement");
        return parse_try();
    case TokenKind::Global:
        log("Parsing GLOBAL statement");
        return parse_global();
    case TokenKind::Use:
        log("Parsing USE statement");
        return parse_use();
    // The end of input has to leave before the expression path below, which would find no
    // progress, note the end as unexpected and try to advance past it.
    case TokenKind::Eof:
        log("EOF reached");
        return nullptr;
    case TokenKind::Identifier:
        // One token of look-ahead separates assignments from expressions. `x = 1` goes to
        // parse_assign and `x += 1` to parse_compound_assign, while `a.b = 1` has a dot after the
        // name and falls out of the switch to be read as an expression.
        if (next_is(TokenKind::Assign)) {
            log("Parsing ASSIGN statement");
            return parse_assign();
        }
        if (is_compound_assign(tokens_.kind_at(pos_ + 1))) {
            log("Parsing COMPOUND ASSIGN statement");
            return parse_compound_assign();
        }
        break;
    default:
        break;
    }
    log("Parsing EXPRESSION statement");
    return parse_expression_statement();
}

// let -> 'let' name '=' expression ';'?
const ast::Stmt* Parser::parse_let() {
    log("parse_let() START");
    advance();
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a name after 'let'", "parse_let() END (failed)");
    // The symbol is read from the current token, so it must be taken before advance() moves on.
    Symbol name = current_symbol();
    log("Let name: {}", TraceName{name});
    advance();
    // A failed expect leaves the offending token current. For `let x 5`, 'let' and x are consumed,
    // no Let is made, and 5 is where parsing resumes.
    if (!expect(TokenKind::Assign))
        return fail_expecting("'=' after the name", "parse_let() END (failed)");
    log("Parsing let value expression");
    // The result is a reference, so there is no null to test. Where no expression can begin, it is
    // Number(0) and the token stays: `let x = ;` gives a Let holding Number(0), and the ';' is
    // then taken as the optional one.
    const ast::Expr& value = parse_expression();
    log("Let value parsed, pos now {}", pos_);
    optional_semicolon();
    log("parse_let() END");
    return state_.node<ast::Let>(name, value);
}

// assign -> name '=' expression ';'?   (the look-ahead has seen name and '=')
const ast::Stmt* Parser::parse_assign() {
    log("parse_assign() START");
    Symbol name = current_symbol();
    log("Assign name: {}", TraceName{name});
    // The two calls step over the name and the '='. Neither is checked, so this method may only be
    // entered after parse_form has seen both.
    advance();
    advance();
    const ast::Expr& value = parse_expression();
    optional_semicolon();
    log("parse_assign() END");
    return state_.node<ast::Assign>(name, value);
}

// compound_assign -> name ('+=' | '-=' | '*=' | '/=') expression ';'?
const ast::Stmt* Parser::parse_compound_assign() {
    log("parse_compound_assign() START");
    Symbol name = current_symbol();
    log("Compound assign name: {}", TraceName{name});
    advance();
    // The operator must be read between the two advances. It is kept in the node as a token kind,
    // so `x += 2` is stored as PlusAssign, x and 2, and is not rewritten as x = x + 2.
    TokenKind op = current_kind();
    log("Compound op: {}", kind_name(op));
    advance();
    const ast::Expr& value = parse_expression();
    optional_semicolon();
    log("parse_compound_assign() END");
    return state_.node<ast::CompoundAssign>(op, name, value);
}

// function -> 'def' name '(' params ')' '{' block '}'?
const ast::Stmt* Parser::parse_function() {
    log("parse_function() START");
    advance();
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a name after 'def'", "parse_function() END (failed)");
    Symbol name = current_symbol();
    log("Function name: {}", TraceName{name});
    advance();
    if (!expect(TokenKind::LParen))
        return fail_expecting("'(' after the function name", "parse_function() END (failed)");
    // parse_params stops at the first token that is not a name and reports nothing about it; the
    // ')' check below does that. In `def f(a, 1)` it returns just a, and the 1 makes the whole
    // definition fail.
    std::span<const Symbol> params = parse_params();
    // The text of the list is built only for the log, so that work is done only when debug_ is
    // set.
    if (debug_)
        log("Function params: {}", names_debug_text(params));
    if (!expect(TokenKind::RParen))
        return fail_expecting("')' after the parameter names", "parse_function() END (failed)");
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' to begin the function body", "parse_function() END (failed)");
    // expect has already stepped over the '{', so its position is one back. It is saved now
    // because the body moves pos_, and expect_block_end needs to know which brace it is closing.
    const std::size_t opener = pos_ - 1;
    log("Parsing function body");
    ast::List<ast::Stmt> body = parse_block();
    log("Function body has {} statements", body.size());
    expect_block_end(opener);
    log("parse_function() END");
    // get() lends the node a plain pointer; ownership of the tree stays with state_.tree.
    return state_.node<ast::Function>(name, params, body, state_.tree.get());
}

// params -> (name ','?)*
std::span<const Symbol> Parser::parse_params() {
    log("parse_params() START");
    std::vector<Symbol> params;
    // The comma is optional after each name, so `a b, c,` gives three parameters. Repeated names
    // are kept as they come.
    while (current_kind() == TokenKind::Identifier) {
        // The test comes before the push, so exactly max_def_params names are accepted. One more
        // name stops the loop with that name still current, so the ')' check in parse_function
        // fails and no Function is made.
        if (params.size() == max_def_params) {
            log("parse_params safety limit reached");
            state_.note_over(pos_, "more than {} parameters", max_def_params);
            break;
        }
        params.push_back(current_symbol());
        log("Param: {}", TraceName{current_symbol()});
        advance();
        if (current_kind() == TokenKind::Comma)
            advance();
    }
    log("parse_params() END with {} params", params.size());
    // The vector dies on return, so the span handed out must point at a copy in the arena.
    return state_.arena.copy(std::span<const Symbol>(params));
}

// return -> 'return' expression? ';'?   no value before '}', ';' or the end
const ast::Stmt* Parser::parse_return() {
    log("parse_return() START");
    advance();
    const ast::Expr* value = nullptr;
    TokenKind next = current_kind();
    // These three kinds mean that no value was written. Without the test, parse_expression would
    // answer Number(0) for them, and a bare `return` would look the same as `return 0`.
    if (next != TokenKind::RBrace && next != TokenKind::Semicolon && next != TokenKind::Eof)
        value = &parse_expression();
    optional_semicolon();
    log("parse_return() END");
    return state_.node<ast::Return>(value);
}

// if -> 'if' expression '{' block '}'? ('else' (if | '{' block '}'?))?
const ast::Stmt* Parser::parse_if() {
    log("parse_if() START");
    advance();
    const ast::Expr& condition = parse_expression();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after the condition of 'if'", "parse_if() END (failed)");
    ast::List<ast::Stmt> then_body = parse_braced_block();
    // Absent and empty differ. It stays absent with no 'else', or when parse_else drops the part;
    // `else {}` gives a list that is present with no statements.
    std::optional<ast::List<ast::Stmt>> else_body;
    if (current_kind() == TokenKind::Else) {
        log("Found else clause");
        advance();
        else_body = parse_else();
    }
    log("parse_if() END");
    return state_.node<ast::If>(condition, then_body, else_body);
}

// The part after 'else': "else if" makes the nested if the whole else body; "else {" a block;
// anything else leaves the else body absent (the 'else' stays consumed).
std::optional<ast::List<ast::Stmt>> Parser::parse_else() {
    if (current_kind() == TokenKind::If) {
        ++depth_; // the nested if sits one level down, like a block's statement
        // Going through parse_statement rather than straight to parse_if applies the nesting limit
        // to the nested if and gives it its own stmt_token. The 'if' is still the current token,
        // as parse_if expects.
        const ast::Stmt* stmt = parse_statement();
        --depth_;
        // A nested if that failed still counts as an else part, with an empty body.
        return stmt != nullptr ? single(stmt) : ast::List<ast::Stmt>();
    }
    // Unlike the missing braces in parse_if, this does not fail the statement: the If keeps its
    // condition and first body, and parsing goes on at the token after 'else'.
    if (!expect(TokenKind::LBrace)) {
        state_.note_over(pos_,
                         "expected '{{' or 'if' after 'else', found {}; the else part is dropped",
                         kind_spelling(current_kind()));
        return std::nullopt;
    }
    return parse_braced_block();
}

// while -> 'while' expression '{' block '}'?
const ast::Stmt* Parser::parse_while() {
    log("parse_while() START");
    advance();
    const ast::Expr& condition = parse_expression();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after the condition of 'while'", "parse_while() END (failed)");
    ast::List<ast::Stmt> body = parse_braced_block();
    log("parse_while() END");
    return state_.node<ast::While>(condition, body);
}

// for -> 'for' name 'in' expression '{' block '}'?
const ast::Stmt* Parser::parse_for() {
    log("parse_for() START");
    advance();
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a name after 'for'", "parse_for() END (failed)");
    Symbol var = current_symbol();
    log("For var: {}", TraceName{var});
    advance();
    if (!expect(TokenKind::In))
        return fail_expecting("'in' after the loop variable", "parse_for() END (failed)");
    const ast::Expr& iter = parse_expression();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after the iterated expression of 'for'",
                              "parse_for() END (failed)");
    ast::List<ast::Stmt> body = parse_braced_block();
    log("parse_for() END");
    return state_.node<ast::For>(var, iter, body);
}

// break -> 'break' ';'?   continue -> 'continue' ';'?
template <class T> const ast::Stmt* Parser::parse_break_or_continue() {
    // parse_form has already matched the keyword, so it is dropped unchecked, and T alone tells
    // the two forms apart. Both are accepted wherever a statement is, inside a loop or not.
    advance();
    optional_semicolon();
    return state_.node<T>();
}

// try -> 'try' '{' block '}'? 'catch' name '{' block '}'?
const ast::Stmt* Parser::parse_try() {
    log("parse_try() START");
    advance();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after 'try'", "parse_try() END (failed)");
    ast::List<ast::Stmt> body = parse_braced_block();
    // The catch part is required. If something else follows the try block, the statement yields
    // nothing, even though its body has been parsed.
    if (!expect(TokenKind::Catch))
        return fail_expecting("'catch' after the try block", "parse_try() END (failed)");
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a name after 'catch'", "parse_try() END (failed)");
    Symbol catch_var = current_symbol();
    log("Catch var: {}", TraceName{catch_var});
    advance();
    if (!expect(TokenKind::LBrace))
        return fail_expecting("'{' after the catch variable", "parse_try() END (failed)");
    ast::List<ast::Stmt> catch_body = parse_braced_block();
    log("parse_try() END");
    return state_.node<ast::Try>(catch_var, body, catch_body);
}

// global -> 'global' name ';'?
const ast::Stmt* Parser::parse_global() {
    log("parse_global() START");
    advance();
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a name after 'global'", "parse_global() END (failed)");
    Symbol name = current_symbol();
    log("Global name: {}", TraceName{name});
    advance();
    // One name is taken per statement; in `global a, b` the comma is left for the next statement
    // to deal with.
    optional_semicolon();
    log("parse_global() END");
    return state_.node<ast::Global>(name);
}

// use -> 'use' name ('.' name)* ('{' items '}'? | 'as' name?)? ';'?
const ast::Stmt* Parser::parse_use() {
    log("parse_use() START");
    advance();
    if (current_kind() != TokenKind::Identifier)
        return fail_expecting("a module name after 'use'", "parse_use() END (failed)");
    // The dotted name is gathered in a local string because it spans several tokens. Each return
    // that makes a Use copies it into the arena, since the string ends with this call.
    std::string module(current().text());
    log("Module name start: {}", module);
    advance();
    // A dot is taken only when a name follows it, so `use a.b.` yields "a.b" and leaves the last
    // dot unconsumed.
    while (current_kind() == TokenKind::Dot && next_is(TokenKind::Identifier)) {
        log("Found dot in module name, continuing");
        advance();
        module += '.';
        module += current().text();
        log("Module name now: {}", module);
        advance();
    }
    if (current_kind() == TokenKind::LBrace) {
        log("Found items list");
        // Here the '{' is still current, so its position is pos_ itself, unlike in parse_function,
        // where expect has already passed it.
        const std::size_t opener = pos_;
        advance();
        std::span<const std::string_view> items = parse_use_items();
        expect_block_end(opener);
        mark(opener, TokenRole::None); // the braces of a list of items hold no block
        // The closing brace may be missing, so the last consumed token is checked before it is
        // marked. In `use a {}` the opener is token 2 and pos_ ends at 4, so token 3 is the '}'.
        // In `use a {` at the end of input pos_ is 3, which fails the first test.
        if (pos_ > opener + 1 && tokens_.kind_at(pos_ - 1) == TokenKind::RBrace)
            mark(pos_ - 1, TokenRole::None);
        optional_semicolon();
        log("parse_use() END (with items)");
        // The items are passed even when the list is empty, so `use a {}` stays distinct from `use
        // a`, which passes nullopt.
        return state_.node<ast::Use>(state_.arena.copy(module), std::nullopt, items);
    }
    if (current_kind() == TokenKind::As) {
        log("Found AS keyword");
        advance();
        // If no name follows 'as', this stays empty and the node is the same as for a plain `use
        // a`; the statement itself is kept.
        std::optional<std::string_view> alias;
        if (current_kind() == TokenKind::Identifier) {
            alias = state_.arena.copy(current().text());
            log("Alias: {}", *alias);
            advance();
        } else {
            state_.note_over(pos_, "expected a name after 'as', found {}; the alias is dropped",
                             kind_spelling(current_kind()));
        }
        optional_semicolon();
        log("parse_use() END (with alias)");
        return state_.node<ast::Use>(state_.arena.copy(module), alias, std::nullopt);
    }
    optional_semicolon();
    log("parse_use() END");
    return state_.node<ast::Use>(state_.arena.copy(module), std::nullopt, std::nullopt);
}

// items -> (name ','? | other)*   other tokens are skipped; ends before '}' or the end
std::span<const std::string_view> Parser::parse_use_items() {
    std::vector<std::string_view> items;
    // The loop looks for '}' only at the end of a pass, so without this test the brace of an empty
    // list would be reported and skipped as if it were a bad item.
    if (current_kind() == TokenKind::RBrace)
        return {};
    // Passes are counted, not names, and each one consumes at least one token. `{a, 1, b}` takes
    // four: a with its comma, the 1, the comma after it, then b. Skipped tokens therefore use up
    // the limit as well.
    for (std::size_t pass = 0; pass < max_use_items; ++pass) {
        if (current_kind() == TokenKind::Eof)
            break;
        if (current_kind() == TokenKind::Identifier) {
            items.push_back(state_.arena.copy(current().text()));
            log("Item: {}", items.back());
            advance();
            if (current_kind() == TokenKind::Comma)
                advance();
        } else {
            state_.note_over(pos_, "expected a name in the list of items, found {}; skipped",
                             kind_spelling(current_kind()));
            advance();
        }
        if (current_kind() == TokenKind::RBrace)
            break;
        // The '}' test above comes first, so a list that closes on exactly the last allowed pass
        // draws no note.
        if (pass + 1 == max_use_items && current_kind() != TokenKind::Eof)
            state_.note_over(pos_, "more than {} items in one list; the rest is not taken",
                             max_use_items);
    }
    // Two copies are needed: the characters of each name were copied as it was read, and this one
    // moves the array of views out of the local vector.
    return state_.arena.copy(std::span<const std::string_view>(items));
}

// An expression used as a statement. A token no expression can begin gives Number(0) and is
// skipped here, so the statement always moves on.
const ast::Stmt* Parser::parse_expression_statement() {
    std::size_t start = pos_;
    const ast::Expr& expr = parse_expression(/* statement= */ true);
    // An unchanged position is the sign that nothing was read. Without the forced advance, the
    // same token would be offered to the next statement again and again.
    if (pos_ == start) {
        log("Expression parser made no progress, forcing advance");
        // This must run before advance(), because it reports the current token and its position.
        note_unexpected();
        advance();
    }
    optional_semicolon();
    // The Number(0) made for a skipped token still becomes a statement, so this method never
    // returns null as the failing forms do.
    return state_.node<ast::ExprStmt>(expr);
}

} // namespace marrow::parser_detail
