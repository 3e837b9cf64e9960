// Tokens: what the lexer makes of the text and the parser reads. Tokens carry no position.
#pragma once

#include "support/symbol.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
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

// How a token of the kind reads in a message: its source text for keywords and punctuation
// ("'while'", "'=>'"), a word for the others ("a name", "a number", "a string", "the end of the
// text").
std::string_view kind_spelling(TokenKind kind);

// A kind and, for Identifier, Number, Float and String, a payload. An Identifier holds its interned
// name; a String views text that the token list owns (or, for a token made by hand, text that
// outlives the token). Sixteen bytes, so that it travels in registers.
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

// What tokenize() returns: the tokens and everything their payloads refer to. A large script makes
// millions of tokens and filling fresh pages for them is much of the lexer's cost, so the list
// keeps each token in eight bytes: the kind and a 32-bit payload, which is the symbol of an
// Identifier, the value of a Number below 2^32, or else the place of the whole token in a side
// list (Floats, larger Numbers and Strings, whose texts the list owns). Reading a token gives
// it back whole. Moving the list keeps the tokens valid; it cannot be copied.
class TokenList {
  public:
    // One token as stored.
    struct Packed {
        TokenKind kind;
        bool wide; // the token is in the side list, at index high * 2^32 + payload
        std::uint16_t high;
        std::uint32_t payload;
    };

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Token;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Token;

        iterator() = default;
        iterator(const TokenList* list, std::size_t at) : list_(list), at_(at) {}
        Token operator*() const { return (*list_)[at_]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

      private:
        const TokenList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    TokenList() = default;
    TokenList(std::unique_ptr<Packed[]> tokens, std::size_t size, std::vector<Token> wide,
              std::unique_ptr<const std::string> strings, std::deque<std::string> long_strings)
        : tokens_(std::move(tokens)), size_(size), wide_(std::move(wide)),
          strings_(std::move(strings)), long_strings_(std::move(long_strings)) {}
    TokenList(TokenList&&) noexcept = default;
    TokenList& operator=(TokenList&&) noexcept = default;
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TokenKind kind(std::size_t i) const { return tokens_[i].kind; }
    // The name of token i, which must be an Identifier.
    Symbol symbol(std::size_t i) const { return Symbol{tokens_[i].payload}; }
    Token operator[](std::size_t i) const {
        const Packed& token = tokens_[i];
        if (token.wide)
            return wide_[std::size_t{token.high} << 32 | token.payload];
        if (token.kind == TokenKind::Identifier)
            return Token::identifier(Symbol{token.payload});
        if (token.kind == TokenKind::Number)
            return Token::number(std::int64_t{token.payload});
        return Token(token.kind);
    }
    Token back() const { return (*this)[size() - 1]; }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

  private:
    std::unique_ptr<Packed[]> tokens_;
    std::size_t size_ = 0;
    std::vector<Token> wide_;
    std::unique_ptr<const std::string> strings_;
    std::deque<std::string> long_strings_;
};

static_assert(sizeof(TokenList::Packed) == 8);

// The debug form: the kind's name, or Identifier("x"), Number(5), Float(2.5), String("hi").
std::string debug_text(const Token& token);

} // namespace marrow
