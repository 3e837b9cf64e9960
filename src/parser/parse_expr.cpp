// The expression parser. Binary operators are parsed by one loop over a table of binding powers
// (precedence climbing), which gives the same trees as one function per precedence level but
// recurses through four frames per bracket instead of twelve. It never fails: a token that cannot
// begin an expression gives Number(0) and is not consumed, and a missing closer ends the
// expression where it should have been.
//
// Depth: every function keeps the tree it returns within the nesting budget. With d the shared
// counter at the time of the call, a returned tree is at most max_syntax_nesting - d + 1 high.
// Recursion (brackets, unary operators, operands) raises the counter; chains that grow a tree
// without recursing (binary operators, suffixes, ranges) check the height built so far before
// each step and stop when the next step would not fit.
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

const ast::Expr& ExprParser::parse_expression() {
    return *expression().expr;
}

ExprParser::Parsed ExprParser::number_zero() {
    return {state_.node<ast::Number>(std::int64_t{0}), 1};
}

// expression -> binary(loosest), one level deeper; past the nesting limit the position parses like
// an unexpected token.
ExprParser::Parsed ExprParser::expression() {
    if (depth_ >= max_syntax_nesting)
        return number_zero();
    ++depth_;
    Parsed result = parse_binary(or_power);
    --depth_;
    return result;
}

// True when a node over a child of this height still fits the budget.
bool ExprParser::room_above(int height) const {
    return depth_ + height <= max_syntax_nesting;
}

bool ExprParser::match_token(TokenKind kind) {
    if (current_kind() != kind)
        return false;
    ++pos_;
    return true;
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
ExprParser::Parsed ExprParser::parse_binary(int min_power) {
    Parsed left = parse_unary();
    int left_power = power_power + 1; // the loosest operator at the top of left; none yet
    while (room_above(left.height)) {
        int power = operator_power();
        if (power == 0 || power < min_power || (power == range_power && left_power <= power))
            break;
        TokenKind op = current_kind();
        pos_ += power == range_power ? 2 : 1;
        ++depth_;
        Parsed right = parse_binary(power + 1);
        --depth_;
        int height = std::max(left.height, right.height) + 1;
        if (power == range_power)
            left = {state_.node<ast::Range>(left.expr, right.expr), height};
        else
            left = {state_.node<ast::BinaryOp>(op, left.expr, right.expr), height};
        left_power = power;
    }
    return left;
}

// unary -> ('not' | '-') unary | primary suffix*
ExprParser::Parsed ExprParser::parse_unary() {
    TokenKind op = current_kind();
    if (op != TokenKind::Not && op != TokenKind::Minus)
        return parse_postfix(parse_primary());
    if (depth_ >= max_syntax_nesting) // no room for an operand: like an unexpected token
        return number_zero();
    ++pos_;
    ++depth_;
    Parsed operand = parse_unary();
    --depth_;
    return {state_.node<ast::UnaryOp>(op, operand.expr), operand.height + 1};
}

// suffix -> '.' name | '[' expression ']' | '(' arguments ')'
ExprParser::Parsed ExprParser::parse_postfix(Parsed expr) {
    for (std::size_t n = 0; n < max_postfix_suffixes && room_above(expr.height); ++n) {
        TokenKind kind = current_kind();
        if (kind == TokenKind::Dot) {
            if (next_is(TokenKind::Dot))
                break; // the '..' of a range
            ++pos_;
            if (current_kind() != TokenKind::Identifier)
                break; // the dot stays consumed
            const ast::Expr* member = state_.node<ast::String>(state_.arena.copy(current().text()));
            ++pos_;
            expr = {state_.node<ast::Index>(expr.expr, member), expr.height + 1};
        } else if (kind == TokenKind::LBracket) {
            ++pos_;
            Parsed index = expression();
            match_token(TokenKind::RBracket);
            int height = std::max(expr.height, index.height) + 1;
            expr = {state_.node<ast::Index>(expr.expr, index.expr), height};
        } else if (kind == TokenKind::LParen) {
            ++pos_;
            expr = parse_call(expr);
        } else {
            break;
        }
    }
    return expr;
}

// The call on callee, after its '(': f(...) is named f, o.m(...) on a plain name o is named
// "o.m", e.m(...) on any other e is named m with e as first argument, and any other callee is
// the first argument of "call". A dotted name also gets its module and member, split at the
// first dot.
ExprParser::Parsed ExprParser::parse_call(Parsed callee) {
    Symbol name = no_symbol;
    Symbol module = no_symbol;
    Symbol member = no_symbol;
    const std::size_t base = state_.exprs.size();
    const auto* index = ast::get_if<ast::Index>(*callee.expr);
    const auto* member_text = index ? ast::get_if<ast::String>(*index->index) : nullptr;
    if (const auto* id = ast::get_if<ast::Identifier>(*callee.expr)) {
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
        state_.exprs.push_back(callee.expr);
    }
    int height = std::max(callee.height, parse_arguments()) + 1;
    match_token(TokenKind::RParen);
    return {state_.node<ast::Call>(name, module, member, state_.take_exprs(base)), height};
}

// Array elements or call arguments, commas optional, pushed on the scratch stack (where a call
// may already have put its first argument); returns the greatest height among them (0 for none). An
// element that consumed nothing and is not followed by a comma (as in "f(x;") ends the list, so the
// loop always moves on.
int ExprParser::parse_arguments() {
    std::vector<const ast::Expr*>& scratch = state_.exprs;
    int height = 0;
    while (!ends_list(current_kind())) {
        std::size_t start = pos_;
        Parsed item = expression();
        height = std::max(height, item.height);
        scratch.push_back(item.expr);
        if (current_kind() == TokenKind::Comma)
            ++pos_;
        else if (pos_ == start)
            break;
    }
    return height;
}

// primary -> literal | name | '(' expression ')' | dict | array
ExprParser::Parsed ExprParser::parse_primary() {
    const TokenKind kind = current_kind();
    const ast::Expr* literal = nullptr;
    switch (kind) {
    case TokenKind::True:
    case TokenKind::False:
        literal = state_.node<ast::Boolean>(kind == TokenKind::True);
        break;
    case TokenKind::Identifier:
        literal = state_.node<ast::Identifier>(current_symbol());
        break;
    case TokenKind::Number:
        literal = state_.node<ast::Number>(current().integer());
        break;
    case TokenKind::Float:
        literal = state_.node<ast::Float>(current().number());
        break;
    case TokenKind::String:
        literal = state_.node<ast::String>(state_.arena.copy(current().text()));
        break;
    case TokenKind::LParen: {
        ++pos_;
        Parsed inner = expression(); // parentheses leave no node
        match_token(TokenKind::RParen);
        return inner;
    }
    case TokenKind::LBrace:
        ++pos_;
        return parse_dict();
    case TokenKind::LBracket:
        ++pos_;
        return parse_array();
    default:
        return number_zero();
    }
    ++pos_;
    return {literal, 1};
}

// array -> '[' (expression ','?)* ']'
ExprParser::Parsed ExprParser::parse_array() {
    const std::size_t base = state_.exprs.size();
    int height = parse_arguments() + 1;
    match_token(TokenKind::RBracket);
    return {state_.node<ast::Array>(state_.take_exprs(base)), height};
}

// dict -> '{' (key ':' expression ','?)* '}'   key: a name or a string literal. A key without a
// colon is dropped; any other token in key position is skipped.
ExprParser::Parsed ExprParser::parse_dict() {
    std::vector<ast::DictEntry>& scratch = state_.entries;
    std::size_t base = scratch.size();
    int height = 1;
    while (current_kind() != TokenKind::RBrace && current_kind() != TokenKind::Eof) {
        const Token key = current();
        ++pos_;
        if (key.kind != TokenKind::Identifier && key.kind != TokenKind::String)
            continue;
        if (!match_token(TokenKind::Colon))
            continue;
        Parsed value = expression();
        height = std::max(height, value.height + 1);
        scratch.push_back({state_.arena.copy(key.text()), value.expr});
        if (current_kind() == TokenKind::Comma)
            ++pos_;
    }
    match_token(TokenKind::RBrace);
    return {state_.node<ast::Dict>(take_from(state_.arena, scratch, base)), height};
}

} // namespace marrow::parser_detail
