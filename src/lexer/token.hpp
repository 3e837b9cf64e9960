// Tokens: what the lexer makes of the text and the parser reads. Tokens carry no position.
#pragma once

#include "support/symbol.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A kind and, for Identifier, Number, Float and String, a payload. Sixteen bytes: a large script
// makes millions of tokens, and filling fresh pages for them is much of the lexer's cost. An
// Identifier holds its interned name; a String views text that the token list owns (or, for a
// token made by hand, text that outlives the token).
class Token {
  public:
    TokenKind kind = TokenKind::Eof;

    Token() = default;
    explicit Token(TokenKind k) : kind(k) {}
    static Token identifier(Symbol name);
    static Token identifier(std::string_view name) { return identifier(intern(name)); }
    static Token number(std::int64_t value);
    static Token floating(double value);
    // The text must outlive the token; a text of 4 GiB or more must be a std::string (below).
    static Token string(std::string_view text);
    static Token string(const std::string* text);

    // Identifier: the name; String: the contents.
    std::string_view text() const;
    Symbol symbol() const { return payload_.symbol; }
    std::int64_t integer() const { return payload_.integer; }
    double number() const { return payload_.number; }

    // Kind and payload equal; floats by numeric equality.
    friend bool operator==(const Token& a, const Token& b);

  private:
    static constexpr std::uint32_t long_text = UINT32_MAX; // length_: chars points to a std::string

    std::uint32_t length_ = 0; // of a String's text
    union Payload {
        std::int64_t integer = 0;
        double number;
        Symbol symbol;
        const char* chars;
        const std::string* long_chars;
    } payload_;
};

static_assert(sizeof(Token) == 16);

// What tokenize() returns: the tokens and the text their String tokens view. Moving the list keeps
// the tokens valid; it cannot be copied. It is a contiguous range, so it converts to a span.
class TokenList {
  public:
    TokenList() = default;
    TokenList(std::vector<Token> tokens, std::unique_ptr<const std::string> strings,
              std::deque<std::string> long_strings)
        : tokens_(std::move(tokens)), strings_(std::move(strings)),
          long_strings_(std::move(long_strings)) {}
    TokenList(TokenList&&) noexcept = default;
    TokenList& operator=(TokenList&&) noexcept = default;
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;

    std::size_t size() const { return tokens_.size(); }
    bool empty() const { return tokens_.empty(); }
    const Token& operator[](std::size_t i) const { return tokens_[i]; }
    const Token& back() const { return tokens_.back(); }
    auto begin() const { return tokens_.begin(); }
    auto end() const { return tokens_.end(); }
    const Token* data() const { return tokens_.data(); }

  private:
    std::vector<Token> tokens_;
    std::unique_ptr<const std::string> strings_;
    std::deque<std::string> long_strings_;
};

// The debug form: the kind's name, or Identifier("x"), Number(5), Float(2.5), String("hi").
std::string debug_text(const Token& token);

} // namespace marrow
