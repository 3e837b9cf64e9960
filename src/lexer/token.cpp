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

// Eof must stay the last kind: it is 55, and 55 + 1 gives the 56 entries of both tables. A table
// with too few names would still compile, its tail filled with empty views, so a new kind needs an
// entry at its own position in each.
static_assert(static_cast<int>(TokenKind::Eof) + 1 == token_kind_count);

// Same index order as kind_names. Number and Float share one wording, so a message does not tell
// them apart.
constexpr std::array<std::string_view, token_kind_count> kind_spellings = {
    "'let'",    "'def'",    "'return'",   "'if'",    "'else'",   "'while'", "'for'",
    "'in'",     "'break'",  "'continue'", "'true'",  "'false'",  "'and'",   "'or'",
    "'not'",    "'match'",  "'try'",      "'catch'", "'global'", "a name",  "a number",
    "a number", "a string", "'+'",        "'-'",     "'*'",      "'/'",     "'%'",
    "'**'",     "'='",      "'+='",       "'-='",    "'*='",     "'/='",    "'=='",
    "'!='",     "'<'",      "'>'",        "'<='",    "'>='",     "'('",     "')'",
    "'{'",      "'}'",      "'['",        "']'",     "','",      "':'",     "';'",
    "'->'",     "'=>'",     "'.'",        "'?'",     "'use'",    "'as'",    "the end of the text",
};

} // namespace

std::string_view kind_name(TokenKind kind) {
    return kind_names[static_cast<std::size_t>(kind)];
}

std::string_view kind_spelling(TokenKind kind) {
    return kind_spellings[static_cast<std::size_t>(kind)];
}

// The factories set the kind and the union member that belongs to it together; readers pick the
// member by kind, so the two must always match.
Token Token::identifier(Symbol name) {
    Token token(TokenKind::Identifier);
    token.payload_.symbol = name;
    return token;
}

Token Token::number(std::int64_t value) {
    Token token(TokenKind::Number);
    token.payload_.integer = value;
    return token;
}

Token Token::floating(double value) {
    Token token(TokenKind::Float);
    token.payload_.number = value;
    return token;
}

// Keeps only pointer and length. The length must stay below UINT32_MAX, because that value marks
// the other form of payload.
Token Token::string(std::string_view text) {
    Token token(TokenKind::String);
    token.length_ = static_cast<std::uint32_t>(text.size());
    token.payload_.chars = text.data();
    return token;
}

// A text below 4294967295 bytes becomes an ordinary view; from there on the token points to the
// std::string object itself, which must then stay at its address as long as the token is used.
Token Token::string(const std::string* text) {
    if (text->size() < long_text)
        return string(std::string_view(*text));
    Token token(TokenKind::String);
    token.length_ = long_text;
    token.payload_.long_chars = text;
    return token;
}

// Valid for Identifier and String only. The kind is tested first because an Identifier leaves
// length_ at 0 and holds a symbol, not characters.
std::string_view Token::text() const {
    if (kind == TokenKind::Identifier)
        return symbol_name(payload_.symbol);
    if (length_ == long_text)
        return *payload_.long_chars;
    return {payload_.chars, length_};
}

bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case TokenKind::Identifier:
        return a.symbol() == b.symbol();
    case TokenKind::String:
        // Compares contents, so equal texts at different addresses match.
        return a.text() == b.text();
    case TokenKind::Number:
        return a.integer() == b.integer();
    case TokenKind::Float:
        return a.number() == b.number(); // 0.0 equals -0.0, NaN equals nothing
    // Keywords, punctuation and Eof carry no payload, so the equal kind settles it.
    default:
        return true;
    }
}

// Kinds with a payload open the parenthesis in their case and share the closing one after the
// switch: Number 5 gives "Number(5)". The others return early, so Plus stays "Plus".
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
