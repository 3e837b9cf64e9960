// The lexer: one forward pass with one character of lookahead. ASCII bytes are classified
// directly; only bytes from 0x80 up are decoded as UTF-8, and only names and strings need the
// decoded character. A byte that starts no valid UTF-8 sequence is an unknown character: it is
// dropped, also inside a string, so every token text is valid UTF-8.
#include "lexer/lexer.hpp"

#include "support/number_text.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace marrow {

namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII bytes that continue a name: letters, digits and "_".
constexpr std::array<bool, 256> name_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c) {
        auto ch = static_cast<char>(c);
        table[static_cast<std::size_t>(c)] = is_ascii_letter(ch) || is_digit(ch) || ch == '_';
    }
    return table;
}();

// Bytes a string literal takes over unchanged: everything ASCII but the quote and backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c) {
        table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return table;
}();

bool in_table(const std::array<bool, 256>& table, char c) {
    return table[static_cast<unsigned char>(c)];
}

// A non-ASCII character continues a name when it is Alphabetic or a number (Nd, Nl, No).
bool continues_name(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// Whether the name is exactly the keyword; the constant length lets the compiler inline the
// comparison.
template <std::size_t N> bool spells(std::string_view name, const char (&keyword)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), keyword, N - 1) == 0;
}

// The keyword spelled exactly by the name, or Identifier. Dispatching on the first letter keeps
// an ordinary name to one or two length tests.
TokenKind keyword_kind(std::string_view name) {
    switch (name[0]) {
    case 'a':
        return spells(name, "and")  ? TokenKind::And
               : spells(name, "as") ? TokenKind::As
                                    : TokenKind::Identifier;
    case 'b':
        return spells(name, "break") ? TokenKind::Break : TokenKind::Identifier;
    case 'c':
        return spells(name, "continue") ? TokenKind::Continue
               : spells(name, "catch")  ? TokenKind::Catch
                                        : TokenKind::Identifier;
    case 'd':
        return spells(name, "def") ? TokenKind::Def : TokenKind::Identifier;
    case 'e':
        return spells(name, "else") ? TokenKind::Else : TokenKind::Identifier;
    case 'f':
        return spells(name, "for")     ? TokenKind::For
               : spells(name, "false") ? TokenKind::False
                                       : TokenKind::Identifier;
    case 'g':
        return spells(name, "global") ? TokenKind::Global : TokenKind::Identifier;
    case 'i':
        return spells(name, "if")   ? TokenKind::If
               : spells(name, "in") ? TokenKind::In
                                    : TokenKind::Identifier;
    case 'l':
        return spells(name, "let") ? TokenKind::Let : TokenKind::Identifier;
    case 'm':
        return spells(name, "match") ? TokenKind::Match : TokenKind::Identifier;
    case 'n':
        return spells(name, "not") ? TokenKind::Not : TokenKind::Identifier;
    case 'o':
        return spells(name, "or") ? TokenKind::Or : TokenKind::Identifier;
    case 'r':
        return spells(name, "return") ? TokenKind::Return : TokenKind::Identifier;
    case 't':
        return spells(name, "true")  ? TokenKind::True
               : spells(name, "try") ? TokenKind::Try
                                     : TokenKind::Identifier;
    case 'u':
        return spells(name, "use") ? TokenKind::Use : TokenKind::Identifier;
    case 'w':
        return spells(name, "while") ? TokenKind::While : TokenKind::Identifier;
    default:
        return TokenKind::Identifier;
    }
}

// The nearest double to a run of digits with at most one ".". from_chars reports out of range
// only when the nearest double is zero or infinite, and a literal without a non-zero digit before
// the point is below 1, so it cannot be the one that overflowed.
double nearest_double(const char* first, const char* last) {
    double value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        const char* point = std::find(first, last, '.');
        bool below_one = std::all_of(first, point, [](char c) { return c == '0'; });
        value = below_one ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return value;
}

// The packed tokens as they are made, written through a pointer: adding one is a compare and a
// store. The buffer is not cleared first, so pages that are never written are never touched.
class PackedTokens {
  public:
    using Packed = TokenList::Packed;

    explicit PackedTokens(std::size_t capacity)
        : data_(new Packed[capacity]), end_(data_.get()), limit_(end_ + capacity) {}

    [[gnu::always_inline]] void push(Packed token) {
        if (end_ == limit_) [[unlikely]]
            grow();
        *end_++ = token;
    }
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_.get()); }
    std::unique_ptr<Packed[]> release() { return std::move(data_); }

  private:
    void grow() {
        std::size_t size = this->size();
        std::size_t capacity = std::max<std::size_t>(16, 2 * size);
        std::unique_ptr<Packed[]> bigger(new Packed[capacity]);
        std::copy(data_.get(), end_, bigger.get());
        data_ = std::move(bigger);
        end_ = data_.get() + size;
        limit_ = data_.get() + capacity;
    }

    std::unique_ptr<Packed[]> data_;
    Packed* end_;
    Packed* limit_;
};

// A dropped character for a message: itself when printable, else its code point.
std::string shown_character(std::string_view text) {
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x20 || first == 0x7f)
        return fmt::format("U+{:04X}", first);
    return fmt::format("'{}'", text);
}

// Tracking: also record where each token begins and what was dropped (TokenPositions). The plain
// lexer compiles without any of it.
template <bool Tracking> class Lexer {
  public:
    explicit Lexer(std::string_view text, TokenPositions* positions = nullptr)
        : text_(text), at_(text.data()), end_(text.data() + text.size()),
          tokens_(reserved_tokens(text.size())), positions_(positions) {}

    TokenList run();

  private:
    bool next_is(char c) const { return at_ + 1 < end_ && at_[1] == c; }
    [[gnu::always_inline]] void push(TokenList::Packed token) {
        tokens_.push(token);
        if constexpr (Tracking)
            positions_->offsets.push_back(offset_of(start_));
    }
    [[gnu::always_inline]] void add(TokenKind kind) { push({kind, false, 0, 0}); }
    void add_identifier(Symbol name) { push({TokenKind::Identifier, false, 0, name}); }
    void add_number(std::int64_t value) {
        if (value >= 0 && value <= std::int64_t{UINT32_MAX})
            push({TokenKind::Number, false, 0, static_cast<std::uint32_t>(value)});
        else
            add_wide(Token::number(value));
    }
    // A token whose payload does not fit the packed form.
    void add_wide(const Token& token) {
        std::size_t index = wide_.size();
        wide_.push_back(token);
        push({token.kind, true, static_cast<std::uint16_t>(index >> 32),
              static_cast<std::uint32_t>(index)});
    }
    std::uint32_t offset_of(const char* at) const {
        return static_cast<std::uint32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(at - text_.data()), UINT32_MAX));
    }
    void note(const char* at, std::string message) {
        if constexpr (Tracking)
            positions_->issues.push_back(
                {static_cast<std::size_t>(at - text_.data()), std::move(message)});
    }
    void note_dropped(const char* from, const char* to);
    void add_single(TokenKind kind) {
        add(kind);
        ++at_;
    }
    // The one-character token, or the two-character one when the next character matches.
    void add_operator(TokenKind single, char next, TokenKind pair);
    void add_operator(TokenKind single, char next1, TokenKind pair1, char next2, TokenKind pair2);
    Utf8Char decode() const {
        return decode_utf8(text_, static_cast<std::size_t>(at_ - text_.data()));
    }

    static std::size_t reserved_tokens(std::size_t text_size);
    void skip_spaces() {
        const char* at = at_ + 1;
        while (at < end_ && (*at == ' ' || *at == '\n' || *at == '\t' || *at == '\r'))
            ++at;
        at_ = at;
    }
    void skip_line_comment();
    void skip_block_comment();
    void lex_slash();
    void lex_string();
    void lex_number();
    void lex_name();
    TokenList finish();

    // Where a String token's contents lie in strings_; the token (in wide_) views them once
    // strings_ stops growing.
    struct StringSpan {
        std::size_t token;
        std::size_t offset;
        std::size_t length;
    };

    std::string_view text_;
    const char* at_;
    const char* end_;
    PackedTokens tokens_;
    std::vector<Token> wide_;
    std::unique_ptr<std::string> strings_ = std::make_unique<std::string>();
    std::vector<StringSpan> string_spans_;
    SymbolCache symbols_;
    TokenPositions* positions_;
    const char* start_ = nullptr;       // where the token being lexed begins (tracking only)
    const char* dropped_end_ = nullptr; // the end of the last run of dropped characters
};

template <bool Tracking> TokenList Lexer<Tracking>::run() {
    while (at_ < end_) {
        char c = *at_;
        if constexpr (Tracking)
            start_ = at_;
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            skip_spaces();
            break;
        case '#':
            skip_line_comment();
            break;
        case '/':
            lex_slash();
            break;
        case '"':
            lex_string();
            break;
        case '!':
            add_operator(TokenKind::Not, '=', TokenKind::NotEqual);
            break;
        case '=':
            add_operator(TokenKind::Assign, '=', TokenKind::Equal, '>', TokenKind::FatArrow);
            break;
        case '<':
            add_operator(TokenKind::Less, '=', TokenKind::LessEqual);
            break;
        case '>':
            add_operator(TokenKind::Greater, '=', TokenKind::GreaterEqual);
            break;
        case '+':
            add_operator(TokenKind::Plus, '=', TokenKind::PlusAssign);
            break;
        case '-':
            add_operator(TokenKind::Minus, '=', TokenKind::MinusAssign, '>', TokenKind::Arrow);
            break;
        case '*':
            add_operator(TokenKind::Star, '=', TokenKind::StarAssign, '*', TokenKind::Power);
            break;
        case '%':
            add_single(TokenKind::Percent);
            break;
        case '(':
            add_single(TokenKind::LParen);
            break;
        case ')':
            add_single(TokenKind::RParen);
            break;
        case '{':
            add_single(TokenKind::LBrace);
            break;
        case '}':
            add_single(TokenKind::RBrace);
            break;
        case '[':
            add_single(TokenKind::LBracket);
            break;
        case ']':
            add_single(TokenKind::RBracket);
            break;
        case ',':
            add_single(TokenKind::Comma);
            break;
        case ':':
            add_single(TokenKind::Colon);
            break;
        case ';':
            add_single(TokenKind::Semicolon);
            break;
        case '.':
            add_single(TokenKind::Dot);
            break;
        case '?':
            add_single(TokenKind::Question);
            break;
        // Names and numbers, the commonest tokens, straight from the jump table.
        // clang-format off
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i':
        case 'j': case 'k': case 'l': case 'm': case 'n': case 'o': case 'p': case 'q': case 'r':
        case 's': case 't': case 'u': case 'v': case 'w': case 'x': case 'y': case 'z':
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I':
        case 'J': case 'K': case 'L': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R':
        case 'S': case 'T': case 'U': case 'V': case 'W': case 'X': case 'Y': case 'Z': case '_':
            lex_name();
            break;
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            lex_number();
            break;
        // clang-format on
        default:
            if (static_cast<unsigned char>(c) < 0x80) {
                ++at_; // an unknown ASCII character
            } else {
                at_ += decode().length; // no name starts with a non-ASCII character
            }
            if constexpr (Tracking)
                note_dropped(start_, at_);
        }
    }
    if constexpr (Tracking)
        start_ = end_;
    add(TokenKind::Eof);
    return finish();
}

// One issue for each run of adjacent dropped characters ("&&" is one place, not two).
template <bool Tracking> void Lexer<Tracking>::note_dropped(const char* from, const char* to) {
    std::vector<LexIssue>& issues = positions_->issues;
    if (from == dropped_end_ && !issues.empty()) {
        LexIssue& last = issues.back();
        std::string_view run(text_.data() + last.offset,
                             static_cast<std::size_t>(to - text_.data()) - last.offset);
        last.message = fmt::format("unexpected characters '{}' (dropped)", run);
    } else {
        std::string_view one(from, static_cast<std::size_t>(to - from));
        note(from, fmt::format("unexpected character {} (dropped)", shown_character(one)));
    }
    dropped_end_ = to;
}

// Points the String tokens at their contents, now that the buffer no longer moves.
template <bool Tracking> TokenList Lexer<Tracking>::finish() {
    std::deque<std::string> long_strings;
    const char* base = strings_->data();
    for (const StringSpan& span : string_spans_) {
        std::string_view contents(base + span.offset, span.length);
        if (span.length < UINT32_MAX) {
            wide_[span.token] = Token::string(contents);
        } else {
            wide_[span.token] = Token::string(&long_strings.emplace_back(contents));
        }
    }
    std::size_t count = tokens_.size();
    return TokenList(tokens_.release(), count, std::move(wide_), std::move(strings_),
                     std::move(long_strings));
}

// On a large text, filling fresh pages for the token list costs more than the lexing itself, and
// a reallocation would copy it and fault in its pages again. Dense code has a token every three or
// four bytes, so room for one every two bytes avoids reallocating; the pages never written stay
// unmapped, so the spare room costs address space only (capped, so that a giant text cannot ask
// for more than the system will promise).
template <bool Tracking> std::size_t Lexer<Tracking>::reserved_tokens(std::size_t text_size) {
    constexpr std::size_t max_reserved = std::size_t{1} << 26;
    return std::min(text_size / 2, max_reserved) + 16;
}

template <bool Tracking>
void Lexer<Tracking>::add_operator(TokenKind single, char next, TokenKind pair) {
    if (next_is(next)) {
        add(pair);
        at_ += 2;
    } else {
        add(single);
        ++at_;
    }
}

template <bool Tracking>
void Lexer<Tracking>::add_operator(TokenKind single, char next1, TokenKind pair1, char next2,
                                   TokenKind pair2) {
    if (next_is(next2)) {
        add(pair2);
        at_ += 2;
    } else {
        add_operator(single, next1, pair1);
    }
}

// "#" up to and including the next line feed.
template <bool Tracking> void Lexer<Tracking>::skip_line_comment() {
    const void* newline = std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_));
    const char* open = at_;
    at_ = newline != nullptr ? static_cast<const char*>(newline) + 1 : end_;
    if constexpr (Tracking)
        positions_->comments.emplace_back(offset_of(open),
                                          offset_of(newline != nullptr ? at_ - 1 : at_));
}

// "/*" up to and including the next "*/" that begins after the opening "/*"; no nesting.
template <bool Tracking> void Lexer<Tracking>::skip_block_comment() {
    const char* open = at_;
    at_ += 2;
    while (at_ < end_) {
        const void* star = std::memchr(at_, '*', static_cast<std::size_t>(end_ - at_));
        if (star == nullptr) {
            break;
        }
        at_ = static_cast<const char*>(star);
        if (next_is('/')) {
            at_ += 2;
            if constexpr (Tracking)
                positions_->comments.emplace_back(offset_of(open), offset_of(at_));
            return;
        }
        ++at_;
    }
    at_ = end_;
    if constexpr (Tracking)
        positions_->comments.emplace_back(offset_of(open), offset_of(at_));
    note(open, "unterminated comment: '/*' runs to the end of the text");
}

// "/*" comment, "/=" or "/".
template <bool Tracking> void Lexer<Tracking>::lex_slash() {
    if (next_is('*')) {
        skip_block_comment();
    } else {
        add_operator(TokenKind::Slash, '=', TokenKind::SlashAssign);
    }
}

// A double-quoted literal with the escapes \n \r \t \\ \"; it may run to the end of the text.
template <bool Tracking> void Lexer<Tracking>::lex_string() {
    const char* open = at_;
    ++at_;
    bool closed = false;
    std::string& contents = *strings_;
    const std::size_t offset = contents.size();
    while (at_ < end_) {
        const char* run = at_;
        while (at_ < end_ && in_table(plain_string_bytes, *at_)) {
            ++at_;
        }
        contents.append(run, at_);
        if (at_ == end_) {
            break;
        }
        char c = *at_;
        if (c == '"') {
            ++at_;
            closed = true;
            break;
        }
        if (c == '\\') {
            ++at_;
            if (at_ == end_) {
                break; // a backslash that ends the text is dropped
            }
            switch (*at_) {
            case 'n':
                contents += '\n';
                break;
            case 'r':
                contents += '\r';
                break;
            case 't':
                contents += '\t';
                break;
            case '\\':
            case '"':
                contents += *at_;
                break;
            default:
                // The backslash stays; the character after it is taken by the next round.
                contents += '\\';
                continue;
            }
            ++at_;
            continue;
        }
        Utf8Char decoded = decode();
        if (decoded.code >= 0) {
            contents.append(at_, decoded.length);
        }
        at_ += decoded.length;
    }
    if (!closed)
        note(open, "unterminated string: the text ends before its closing '\"'");
    string_spans_.push_back({wide_.size(), offset, contents.size() - offset});
    add_wide(Token(TokenKind::String));
}

// Digits, then a fraction only when "." is followed directly by a digit. Integers beyond the
// signed 64-bit range become the nearest Float, so the lexer still never fails.
template <bool Tracking> void Lexer<Tracking>::lex_number() {
    const char* start = at_;
    while (at_ < end_ && is_digit(*at_)) {
        ++at_;
    }
    if (at_ < end_ && *at_ == '.' && at_ + 1 < end_ && is_digit(at_[1])) {
        at_ += 2;
        while (at_ < end_ && is_digit(*at_)) {
            ++at_;
        }
        add_wide(Token::floating(nearest_double(start, at_)));
        return;
    }
    std::int64_t value = 0;
    auto result = std::from_chars(start, at_, value);
    if (result.ec == std::errc{}) {
        add_number(value);
    } else {
        add_wide(Token::floating(nearest_double(start, at_)));
    }
}

// An ASCII letter or "_", then letters, digits, "_" and non-ASCII letters and numbers.
template <bool Tracking> void Lexer<Tracking>::lex_name() {
    const char* start = at_;
    ++at_;
    while (at_ < end_) {
        const char* at = at_;
        while (at < end_ && in_table(name_bytes, *at)) // the ASCII run, in a register
            ++at;
        at_ = at;
        if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x80) {
            break;
        }
        Utf8Char decoded = decode();
        if (decoded.code < 0 || !continues_name(decoded.code)) {
            break;
        }
        at_ += decoded.length;
    }
    std::string_view name(start, static_cast<std::size_t>(at_ - start));
    TokenKind kind = keyword_kind(name);
    if (kind == TokenKind::Identifier) {
        add_identifier(symbols_.intern(name));
    } else {
        add(kind);
    }
}

} // namespace

TokenList tokenize(std::string_view text) {
    return Lexer<false>(text).run();
}

TokenList tokenize(std::string_view text, TokenPositions& positions) {
    positions = {};
    positions.offsets.reserve(text.size() / 4 + 16);
    return Lexer<true>(text, &positions).run();
}

} // namespace marrow
