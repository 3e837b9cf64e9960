// The expression parser. Binary operators are parsed by one loop over a table of binding powers
// (precedence climbing), which gives the same trees as one function per precedence level but
// recurses through four frames per bracket instead of twelve. It never fails: a token that cannot
// begin an expression gives Number(0) and is not consumed, and a missing closer ends the
// expression where it should have been.
//
// Depth: brackets and prefix operators each take one level of the shared nesting budget; past it
// the position parses like an unexpected token and the program is marked too deep. Chains of
// binary operators and of suffixes are built in loops and take no level: a sum of a million terms
// is one left-deep tree, as long as memory allows, and every walk of the tree follows such chains
// without recursing on them. The right operand of an operator recurses, but at most once per
// precedence level before a bracket or prefix operator takes a level.
#include "parser/limits.hpp"
#include "parser/parser_impl.hpp"

#include <algorithm>
#include <string>

namespace marrow::parser_detail {

namespace {

// Binding power of the binary operators, loosest first; 0 for any other token. The range
// operator '..' (two Dot tokens) sits between comparison and additive.
constexpr int or_power = 1;
constexpr int range_power = 5;
constexpr int power_power = 8;

int binding_power(TokenKind kind) {
    switch (kind) {
    case TokenKind::Or:
        return or_power;
    case TokenKind::And:
        return 2;
    case TokenKind::Equal:
    case TokenKind::NotEqual:
        return 3;
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
        return 4;
    case TokenKind::Plus:
    case TokenKind::Minus:
        return 6;
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
        return 7;
    case TokenKind::Power:
        return power_power;
    default:
        return 0;
    }
}

// Tokens that end an array element or argument list.
bool ends_list(TokenKind kind) {
    return kind == TokenKind::RParen || kind == TokenKind::RBrace || kind == TokenKind::RBracket ||
           kind == TokenKind::Eof;
}

} // namespace

// The expression of a statement: no bracket encloses it, so it takes no level of its own.
const ast::Expr& ExprParser::parse_expression() {
    return *parse_binary(or_power);
}

const ast::Expr* ExprParser::number_zero() {
    return state_.node<ast::Number>(std::int64_t{0});
}

// expression -> binary(loosest), inside brackets: one level deeper. Past the nesting limit the
// position parses like an unexpected token.
const ast::Expr* ExprParser::expression() {
    if (depth_ >= max_syntax_nesting) {
        state_.too_deep(index());
        return number_zero();
    }
    ++depth_;
    const ast::Expr* result = parse_binary(or_power);
    --depth_;
    return result;
}

bool ExprParser::match_token(TokenKind kind) {
    if (current_kind() != kind)
        return false;
    ++pos_;
    return true;
}

// The closer of a bracket opened at token index opener; a missing one is noted, at the opener when
// the text ends first.
void ExprParser::expect_closer(TokenKind closer, std::size_t opener) {
    if (match_token(closer))
        return;
    if (current_kind() == TokenKind::Eof)
        state_.note(opener, "unclosed {}: the text ends before its {}",
                    kind_spelling(tokens_.kind_at(opener - tokens_.index_of(0))),
                    kind_spelling(closer));
    else
        state_.note_over(index(), "expected {}, found {}", kind_spelling(closer),
                         kind_spelling(current_kind()));
}

// The binding power of the operator at the current token, 0 when there is none.
int ExprParser::operator_power() const {
    if (current_kind() == TokenKind::Dot)
        return next_is(TokenKind::Dot) ? range_power : 0;
    return binding_power(current_kind());
}

// binary(min) -> unary (op binary(power(op) + 1))*   for operators at least min_power strong.
//
// One loop for the whole precedence table: or, and, == !=, < > <= >=, .., + -, * / %, **. Every
// operator groups to the left (** too). A range takes at most one '..' over additive operands:
// it is refused above a looser operator or another range, so 1..2..3 stops after 1..2 and
// a < b .. c puts the range on the right of '<'.
const ast::Expr* ExprParser::parse_binary(int min_power) {
    const ast::Expr* left = parse_unary();
    int left_power = power_power + 1; // the loosest operator at the top of left; none yet
    while (true) {
        int power = operator_power();
        if (power == 0 || power < min_power || (power == range_power && left_power <= power))
            break;
        TokenKind op = current_kind();
        const std::size_t at = index();
        pos_ += power == range_power ? 2 : 1;
        const ast::Expr* right = parse_binary(power + 1);
        if (power == range_power)
            left = state_.node_at<ast::Range>(at, left, right);
        else
            left = state_.node_at<ast::BinaryOp>(at, op, left, right);
        left_power = power;
    }
    return left;
}

// unary -> ('not' | '-') unary | primary suffix*
const ast::Expr* ExprParser::parse_unary() {
    TokenKind op = current_kind();
    if (op != TokenKind::Not && op != TokenKind::Minus)
        return parse_postfix(parse_primary());
    if (depth_ >= max_syntax_nesting) { // no room for an operand: like an unexpected token
        state_.too_deep(index());
        return number_zero();
    }
    const std::size_t at = index();
    ++pos_;
    ++depth_;
    const ast::Expr* operand = parse_unary();
    --depth_;
    return state_.node_at<ast::UnaryOp>(at, op, operand);
}

// suffix -> '.' name | '[' expression ']' | '(' arguments ')'
const ast::Expr* ExprParser::parse_postfix(const ast::Expr* expr) {
    for (std::size_t n = 0;; ++n) {
        TokenKind kind = current_kind();
        bool is_suffix = (kind == TokenKind::Dot && !next_is(TokenKind::Dot)) ||
                         kind == TokenKind::LBracket || kind == TokenKind::LParen;
        if (!is_suffix)
            break; // a '..' belongs to a range
        if (n == max_postfix_suffixes) {
            state_.note(index(), "more than {} suffixes on one expression; the rest is not taken",
                        max_postfix_suffixes);
            break;
        }
        std::size_t opener = index();
        ++pos_;
        if (kind == TokenKind::Dot) {
            if (current_kind() != TokenKind::Identifier) {
                state_.note(index(), "expected a name after '.', found {}",
                            kind_spelling(current_kind()));
                break; // the dot stays consumed
            }
            const ast::Expr* member =
                state_.node_at<ast::String>(index(), state_.arena.copy(current().text()));
            ++pos_;
            expr = state_.node_at<ast::Index>(opener, expr, member);
        } else if (kind == TokenKind::LBracket) {
            const ast::Expr* index = expression();
            expect_closer(TokenKind::RBracket, opener);
            expr = state_.node_at<ast::Index>(opener, expr, index);
        } else {
            expr = parse_call(expr, opener);
            expect_closer(TokenKind::RParen, opener);
        }
    }
    return expr;
}

// The call on callee, after its '(' and up to its ')': f(...) is named f, o.m(...) on a plain
// name o is named "o.m", e.m(...) on any other e is named m with e as first argument, and any
// other callee is the first argument of "call". A dotted name also gets its module and member,
// split at the first dot.
const ast::Expr* ExprParser::parse_call(const ast::Expr* callee, std::size_t opener) {
    Symbol name = no_symbol;
    Symbol module = no_symbol;
    Symbol member = no_symbol;
    const std::size_t base = state_.exprs.size();
    const auto* index = ast::get_if<ast::Index>(*callee);
    const auto* member_text = index ? ast::get_if<ast::String>(*index->index) : nullptr;
    if (const auto* id = ast::get_if<ast::Identifier>(*callee)) {
        name = id->name;
    } else if (member_text != nullptr) {
        std::string_view text = member_text->value;
        if (const auto* object = ast::get_if<ast::Identifier>(*index->object)) {
            const std::string& object_name = symbol_name(object->name); // a name has no dot
            name = state_.symbols.intern(object_name + "." + std::string(text));
            module = object->name;
            member = state_.symbols.intern(text);
        } else {
            name = state_.symbols.intern(text);
            if (auto dot = text.find('.'); dot != std::string_view::npos) {
                module = state_.symbols.intern(text.substr(0, dot));
                member = state_.symbols.intern(text.substr(dot + 1));
            }
            state_.exprs.push_back(index->object);
        }
    } else {
        name = state_.symbols.intern("call");
        state_.exprs.push_back(callee);
    }
    parse_arguments();
    // A call is placed where its callee begins: at the name of f(x), m.f(x) or xs[0](x), at the
    // call or index of f(1)(2) or e.m(x), else at the '('.
    std::size_t at = opener;
    if (ast::holds<ast::Identifier>(*callee) || ast::holds<ast::Call>(*callee))
        at = callee->token;
    else if (index != nullptr)
        at = ast::holds<ast::Identifier>(*index->object) ? index->object->token : callee->token;
    return state_.node_at<ast::Call>(at, name, module, member, state_.take_exprs(base));
}

// Array elements or call arguments, commas optional, pushed on the scratch stack (where a call
// may already have put its first argument). An element that consumed nothing and is not followed
// by a comma (as in "f(x;") ends the list, so the loop always moves on.
void ExprParser::parse_arguments() {
    std::vector<const ast::Expr*>& scratch = state_.exprs;
    while (!ends_list(current_kind())) {
        std::size_t start = pos_;
        const ast::Expr* item = expression();
        scratch.push_back(item);
        if (current_kind() == TokenKind::Comma)
            ++pos_;
        else if (pos_ == start)
            break;
    }
}

// primary -> literal | name | '(' expression ')' | dict | array
const ast::Expr* ExprParser::parse_primary() {
    const TokenKind kind = current_kind();
    const ast::Expr* literal = nullptr;
    switch (kind) {
    case TokenKind::True:
    case TokenKind::False:
        literal = state_.node_at<ast::Boolean>(index(), kind == TokenKind::True);
        break;
    case TokenKind::Identifier:
        literal = state_.node_at<ast::Identifier>(index(), current_symbol());
        break;
    case TokenKind::Number:
        literal = state_.node_at<ast::Number>(index(), current().integer());
        break;
    case TokenKind::Float:
        literal = state_.node_at<ast::Float>(index(), current().number());
        break;
    case TokenKind::String:
        literal = state_.node_at<ast::String>(index(), state_.arena.copy(current().text()));
        break;
    case TokenKind::LParen: {
        std::size_t opener = index();
        ++pos_;
        const ast::Expr* inner = expression(); // parentheses leave no node
        expect_closer(TokenKind::RParen, opener);
        return inner;
    }
    case TokenKind::LBrace:
        ++pos_;
        return parse_dict();
    case TokenKind::LBracket:
        ++pos_;
        return parse_array();
    default:
        if (!statement_ || pos_ > 0)
            state_.note(index(), "expected an expression, found {}; 0 is taken",
                        kind_spelling(kind));
        return number_zero();
    }
    ++pos_;
    return literal;
}

// array -> '[' (expression ','?)* ']'   after the '['
const ast::Expr* ExprParser::parse_array() {
    const std::size_t opener = index() - 1;
    const std::size_t base = state_.exprs.size();
    parse_arguments();
    expect_closer(TokenKind::RBracket, opener);
    return state_.node_at<ast::Array>(opener, state_.take_exprs(base));
}

// dict -> '{' (key ':' expression ','?)* '}'   after the '{'; key: a name or a string literal. A
// key without a colon is dropped; any other token in key position is skipped. Only the first such
// place in one literal is noted: what follows it is usually the same mistake going on.
const ast::Expr* ExprParser::parse_dict() {
    const std::size_t opener = index() - 1;
    std::vector<ast::DictEntry>& scratch = state_.entries;
    std::size_t base = scratch.size();
    bool noted = false;
    auto note_once = [&](std::size_t at, std::string message) {
        if (!noted)
            state_.note(at, "{}", message);
        noted = true;
    };
    while (current_kind() != TokenKind::RBrace && current_kind() != TokenKind::Eof) {
        const Token key = current();
        ++pos_;
        if (key.kind != TokenKind::Identifier && key.kind != TokenKind::String) {
            note_once(index() - 1, fmt::format("expected a key (a name or a string) in the "
                                               "dictionary, found {}; skipped",
                                               kind_spelling(key.kind)));
            continue;
        }
        if (!match_token(TokenKind::Colon)) {
            note_once(index(), fmt::format("expected ':' after the key \"{}\", found {}",
                                           key.text(), kind_spelling(current_kind())));
            continue;
        }
        const ast::Expr* value = expression();
        scratch.push_back({state_.arena.copy(key.text()), value});
        if (current_kind() == TokenKind::Comma)
            ++pos_;
    }
    expect_closer(TokenKind::RBrace, opener);
    return state_.node_at<ast::Dict>(opener, take_from(state_.arena, scratch, base));
}

} // namespace marrow::parser_detail
