// Token names, equality and debug forms.
#include "lexer/token.hpp"

#include "support/number_text.hpp"

#include <array>
#include <cstddef>

namespace marrow {

namespace {

// Indexed by TokenKind; the order is the enumeration's.
constexpr std::array<std::string_view, token_kind_count> kind_names = {
    "Let",      "Def",      "Return",     "If",          "Else",         "While",       "For",
    "In",       "Break",    "Continue",   "True",        "False",        "And",         "Or",
    "Not",      "Match",    "Try",        "Catch",       "Global",       "Identifier",  "Number",
    "Float",    "String",   "Plus",       "Minus",       "Star",         "Slash",       "Percent",
    "Power",    "Assign",   "PlusAssign", "MinusAssign", "StarAssign",   "SlashAssign", "Equal",
    "NotEqual", "Less",     "Greater",    "LessEqual",   "GreaterEqual", "LParen",      "RParen",
    "LBrace",   "RBrace",   "LBracket",   "RBracket",    "Comma",        "Colon",       "Semicolon",
    "Arrow",    "FatArrow", "Dot",        "Question",    "Use",          "As",          "EOF",
};

static_assert(static_cast<int>(TokenKind::Eof) + 1 == token_kind_count);

} // namespace

std::string_view kind_name(TokenKind kind) {
    return kind_names[static_cast<std::size_t>(kind)];
}

bool operator==(const Token& a, const Token& b) {
    // The variant compares doubles with ==, so 0.0 equals -0.0 and NaN equals nothing.
    return a.kind == b.kind && a.payload == b.payload;
}

std::string debug_text(const Token& token) {
    std::string out(kind_name(token.kind));
    switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::String:
        out += '(';
        out += quoted_text(token.text());
        break;
    case TokenKind::Number:
        out += '(';
        out += std::to_string(token.integer());
        break;
    case TokenKind::Float:
        out += '(';
        out += float_debug_text(token.number());
        break;
    default:
        return out;
    }
    out += ')';
    return out;
}

} // namespace marrow
