// Tokens: what the lexer makes of the text and the parser reads. Tokens carry no position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace marrow {

// The kinds, in their fixed order.
enum class TokenKind : std::uint8_t {
    Let,
    Def,
    Return,
    If,
    Else,
    While,
    For,
    In,
    Break,
    Continue,
    True,
    False,
    And,
    Or,
    Not,
    Match,
    Try,
    Catch,
    Global,
    Identifier,
    Number,
    Float,
    String,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Colon,
    Semicolon,
    Arrow,
    FatArrow,
    Dot,
    Question,
    Use,
    As,
    Eof,
};

inline constexpr int token_kind_count = 56;

// The kind's name as the debug forms print it ("Plus", "LBrace", "EOF").
std::string_view kind_name(TokenKind kind);

// A kind and, for Identifier, Number, Float and String, a payload.
struct Token {
    TokenKind kind = TokenKind::Eof;
    // Identifier and String hold text, Number an integer, Float a double.
    std::variant<std::monostate, std::string, std::int64_t, double> payload;

    const std::string& text() const { return std::get<std::string>(payload); }
    std::int64_t integer() const { return std::get<std::int64_t>(payload); }
    double number() const { return std::get<double>(payload); }

    // Kind and payload equal; floats by numeric equality.
    friend bool operator==(const Token& a, const Token& b);
};

// The debug form: the kind's name, or Identifier("x"), Number(5), Float(2.5), String("hi").
std::string debug_text(const Token& token);

} // namespace marrow
