// What tokenize() makes of awkward text, as tables of text and the tokens' debug forms.
#include "lexer/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {
namespace {

// Debug forms joined by spaces: a failure shows both token lists side by side.
std::string tokens_of(std::string_view source) {
    std::string out;
    for (const Token& token : tokenize(source)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += debug_text(token);
    }
    return out;
}

// The source is a string_view so that a case can give an explicit length and hold a NUL byte. The
// expected tokens are in debug form, where string text is escaped again, so a single backslash in
// the text shows as two.
struct LexCase {
    const char* why;
    std::string_view source;
    std::string_view tokens;
};

// A mismatch is reported under the row's why and the loop goes on, so one run shows all failing
// rows.
void check_all(const LexCase* first, const LexCase* last) {
    for (const LexCase* c = first; c != last; ++c) {
        SCOPED_TRACE(c->why);
        EXPECT_EQ(tokens_of(c->source), c->tokens);
    }
}

template <std::size_t N> void check_all(const LexCase (&cases)[N]) {
    check_all(cases, cases + N);
}

TEST(Lexer, UnknownCharactersAndWhitespaceLeaveNoToken) {
    // Characters the lexer does not know give neither a token nor an error, yet they end the name
    // before them: ab$cd becomes two names. The explicit length 8 keeps the control-character row
    // from being cut at its NUL.
    const LexCase cases[] = {
        {"empty text still ends", "", "EOF"},
        {"the four whitespace characters", " \t\r\n", "EOF"},
        {"&& and || are not operators", "a && b || c",
         R"(Identifier("a") Identifier("b") Identifier("c") EOF)"},
        {"single quotes vanish", "'name'", R"(Identifier("name") EOF)"},
        {"every other ASCII symbol", "$&'@\\^`|~", "EOF"},
        {"an unknown character splits a name", "ab$cd", R"(Identifier("ab") Identifier("cd") EOF)"},
        {"control characters other than whitespace", std::string_view("a\0\x01\x0b\x0c\x7f b", 8),
         R"(Identifier("a") Identifier("b") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, Comments) {
    // The search for the close starts after the two opening characters, so a slash right behind
    // them does not end the comment. The first close ends it whatever was opened inside, which is
    // why the nesting row still yields c, Star and Slash. The line feed after a line comment
    // leaves no token either.
    const LexCase cases[] = {
        {"line comment to the line feed", "a # b c\nd", R"(Identifier("a") Identifier("d") EOF)"},
        {"line comment on the last line", "x # note", R"(Identifier("x") EOF)"},
        {"a block comment inside a line", "a/* b */c", R"(Identifier("a") Identifier("c") EOF)"},
        {"an unclosed block comment runs to the end", "x /* open", R"(Identifier("x") EOF)"},
        {"the opening slash does not close", "/*/ x */ y", R"(Identifier("y") EOF)"},
        {"the shortest block comment", "/**/y", R"(Identifier("y") EOF)"},
        {"stars before the close", "/* a **/y", R"(Identifier("y") EOF)"},
        {"block comments do not nest", "/* a /* b */ c */", R"(Identifier("c") Star Slash EOF)"},
        {"no // comments", "a // b", R"(Identifier("a") Slash Slash Identifier("b") EOF)"},
        {"# inside a block comment", "/* # */ z", R"(Identifier("z") EOF)"},
        {"a comment inside a string is text", R"("# /* x")", R"(String("# /* x") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, Strings) {
    // Only a quote, a backslash, n, r and t can be escaped; before another character the backslash
    // stays in the text. The end of the input closes an open string without an error. An escaped
    // quote at the end therefore becomes part of the text, while a final backslash has nothing to
    // escape and is dropped.
    const LexCase cases[] = {
        {"plain", R"("hi")", R"(String("hi") EOF)"},
        {"empty", R"("")", R"(String("") EOF)"},
        {"the five escapes", R"("q\" b\\ n\n r\r t\t")", R"(String("q\" b\\ n\n r\r t\t") EOF)"},
        {"another escaped letter keeps its backslash", R"("\q")", R"(String("\\q") EOF)"},
        {"an escaped non-ASCII character keeps its backslash", "\"\\\xC3\xA9\"",
         "String(\"\\\\\xC3\xA9\") EOF"},
        {"line breaks stay", "\"a\nb\"", R"(String("a\nb") EOF)"},
        {"unterminated at the end", R"(x "abc)", R"(Identifier("x") String("abc") EOF)"},
        {"a final backslash is dropped", R"("abc\)", R"(String("abc") EOF)"},
        {"an escaped quote does not close", R"("a\")", R"(String("a\"") EOF)"},
        {"non-ASCII text", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"",
         "String(\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\") EOF"},
        {"unknown characters are kept in strings", R"("$ & @")", R"(String("$ & @") EOF)"},
        {"adjacent strings", R"("a""b")", R"(String("a") String("b") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, Numbers) {
    // A dot belongs to a number only when a digit follows it and the number has no dot yet: 1.5.2
    // is 1.5, Dot, 2, and 1..5 keeps both dots. A sign is a token of its own, so
    // 9223372036854775808, one past 2^63 - 1, becomes a float even behind a minus. The row with
    // integers past 32 bits mixes them with a small integer, a float and a string to show that
    // each token finds its own value.
    const LexCase cases[] = {
        {"leading zeros", "007", "Number(7) EOF"},
        {"a fraction makes a float", "2.50", "Float(2.5) EOF"},
        {"integral float", "3.0", "Float(3.0) EOF"},
        {"no exponent form", "1e3", R"(Number(1) Identifier("e3") EOF)"},
        {"a second dot ends the float", "1.5.2", "Float(1.5) Dot Number(2) EOF"},
        {"a range", "1..5", "Number(1) Dot Dot Number(5) EOF"},
        {"member digits", "x.5", R"(Identifier("x") Dot Number(5) EOF)"},
        {"a trailing dot", "3.", "Number(3) Dot EOF"},
        {"a leading dot", ".5", "Dot Number(5) EOF"},
        {"a dot before a name", "3.x", R"(Number(3) Dot Identifier("x") EOF)"},
        {"no signed literals", "-5", "Minus Number(5) EOF"},
        {"digits then a name", "12ab", R"(Number(12) Identifier("ab") EOF)"},
        {"the largest packed integer", "4294967295", "Number(4294967295) EOF"},
        {"integers past 32 bits sit beside the list", "4294967296 7 1.5 \"s\" 8589934592",
         R"(Number(4294967296) Number(7) Float(1.5) String("s") Number(8589934592) EOF)"},
        {"the largest integer", "9223372036854775807", "Number(9223372036854775807) EOF"},
        {"one more is the nearest float", "9223372036854775808", "Float(9.223372036854776e18) EOF"},
        {"a huge integer", "123456789012345678901234567890", "Float(1.2345678901234568e29) EOF"},
        {"float digits round to nearest", "0.1000000000000000055511151231257827", "Float(0.1) EOF"},
        {"a tiny fraction", "0.000001", "Float(1e-6) EOF"},
        {"non-ASCII digits start nothing", "\xD9\xA1\xD9\xA2", "EOF"},
    };
    check_all(cases);
}

TEST(Lexer, LiteralsBeyondDoubleRange) {
    // The digits are written out because the lexer has no exponent form. 1e400 lies above the
    // largest double, about 1.8e308, and 1e-401 lies far below half the least subnormal, about
    // 4.9e-324, so they become infinity and zero.
    std::string huge = "1" + std::string(400, '0');
    std::string huge_fraction = huge + ".5";
    std::string tiny = "0." + std::string(400, '0') + "1";
    std::string smallest = "0." + std::string(323, '0') + "5"; // rounds to the least subnormal
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* why;
        std::string source;
        double value;
    } cases[] = {
        {"integer overflows to inf", huge, inf},
        {"float overflows to inf", huge_fraction, inf},
        {"float underflows to zero", tiny, 0.0},
        {"subnormals survive", smallest, std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TokenList tokens = tokenize(c.source);
        // The two tokens are the literal and Eof: a long run of digits must stay one number.
        ASSERT_EQ(tokens.size(), 2u);
        ASSERT_EQ(tokens[0].kind, TokenKind::Float);
        EXPECT_EQ(tokens[0].number(), c.value);
        // 0.0 and -0.0 compare equal, so only the sign bit shows that the underflow gave a
        // positive zero.
        EXPECT_FALSE(std::signbit(tokens[0].number()));
    }
}

TEST(Lexer, Operators) {
    // Matching runs left to right and takes a pair where one exists, else a single. In --> the
    // first two characters are no pair, so it gives Minus and then Arrow; **= gives Power first,
    // which leaves Assign and not StarAssign. The two characters must touch, so a space or a
    // comment between them breaks the pair. The keyword not and the sign ! share the kind Not.
    const LexCase cases[] = {
        {"every pair", "!= == => <= >= += -= -> *= ** /=",
         "NotEqual Equal FatArrow LessEqual GreaterEqual PlusAssign MinusAssign Arrow StarAssign "
         "Power SlashAssign EOF"},
        {"every single", "! = < > + - * / % ( ) { } [ ] , : ; . ?",
         "Not Assign Less Greater Plus Minus Star Slash Percent LParen RParen LBrace RBrace "
         "LBracket RBracket Comma Colon Semicolon Dot Question EOF"},
        {"singles packed together", "!<>+%(){}[],:;.?",
         "Not Less Greater Plus Percent LParen RParen LBrace RBrace LBracket RBracket Comma Colon "
         "Semicolon Dot Question EOF"},
        {"at most two characters combine: **=", "**=", "Power Assign EOF"},
        {"at most two characters combine: !==", "!==", "NotEqual Assign EOF"},
        {"at most two characters combine: ===", "===", "Equal Assign EOF"},
        {"=> only when adjacent", "= >", "Assign Greater EOF"},
        {"*** is Power then Star", "***", "Power Star EOF"},
        {"-> after a minus", "-->", "Minus Arrow EOF"},
        {"=>= is FatArrow then Assign", "=>=", "FatArrow Assign EOF"},
        {"a single at the end of the text", "a =", R"(Identifier("a") Assign EOF)"},
        {"a star at the end of the text", "*", "Star EOF"},
        {"no pair across a comment", "=/**/=", "Assign Assign EOF"},
        {"not written with the keyword", "not !x", R"(Not Not Identifier("x") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, NamesAndKeywords) {
    // A name starts with an ASCII letter or an underscore and may go on with non-ASCII letters and
    // numbers, so été loses its first é and starts at t. Some literals are split before b because
    // a hex escape takes in all the hex digits that follow it, and b is one.
    const LexCase cases[] = {
        {"every keyword",
         "let def return if else while for in break continue true false and or not match try "
         "catch global use as",
         "Let Def Return If Else While For In Break Continue True False And Or Not Match Try Catch "
         "Global Use As EOF"},
        {"keywords are case-sensitive", "Let TRUE", R"(Identifier("Let") Identifier("TRUE") EOF)"},
        {"keywords match whole names", "lets iff as_ _in",
         R"(Identifier("lets") Identifier("iff") Identifier("as_") Identifier("_in") EOF)"},
        {"the underscore alone", "_", R"(Identifier("_") EOF)"},
        {"digits and underscores continue", "a_1b2", R"(Identifier("a_1b2") EOF)"},
        {"a keyword next to a symbol", "if(x)", R"(If LParen Identifier("x") RParen EOF)"},
        {"a non-ASCII letter continues", "na\xC3\xAFve", "Identifier(\"na\xC3\xAFve\") EOF"},
        {"a name cannot start non-ASCII", "\xC3\xA9t\xC3\xA9", "Identifier(\"t\xC3\xA9\") EOF"},
        {"Nd digits continue (Arabic-Indic one)", "x\xD9\xA1", "Identifier(\"x\xD9\xA1\") EOF"},
        {"Nl continues (Roman numeral four)", "x\xE2\x85\xA3", "Identifier(\"x\xE2\x85\xA3\") EOF"},
        {"No continues (superscript two)", "x\xC2\xB2", "Identifier(\"x\xC2\xB2\") EOF"},
        {"CJK is Alphabetic", "a\xE5\xA4\xA7", "Identifier(\"a\xE5\xA4\xA7\") EOF"},
        {"a 4-byte letter continues (Gothic ahsa)", "a\xF0\x90\x8C\xB0",
         "Identifier(\"a\xF0\x90\x8C\xB0\") EOF"},
        {"a currency sign ends the name",
         "a\xE2\x82\xAC"
         "b",
         R"(Identifier("a") Identifier("b") EOF)"},
        {"a zero-width space ends the name",
         "a\xE2\x80\x8B"
         "b",
         R"(Identifier("a") Identifier("b") EOF)"},
        {"a no-break space ends the name",
         "a\xC2\xA0"
         "b",
         R"(Identifier("a") Identifier("b") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, InvalidUtf8IsDropped) {
    // Bytes that are not valid UTF-8 vanish but still end a name, and the valid text after them is
    // kept: the parenthesis after E2 82 is lexed. The overlong row holds three long spellings of
    // the slash, which would give Slash tokens if they were decoded. After a backslash in a string
    // the bad byte goes and the backslash stays, and the next quote closes the string instead of
    // being escaped.
    const LexCase cases[] = {
        {"a stray byte splits a name",
         "a\xFF"
         "b",
         R"(Identifier("a") Identifier("b") EOF)"},
        {"a lone continuation byte", "\x80x", R"(Identifier("x") EOF)"},
        {"a lead byte at the end", "x\xC3", R"(Identifier("x") EOF)"},
        {"a cut sequence does not swallow ASCII", "a\xE2\x82(", R"(Identifier("a") LParen EOF)"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", "EOF"},
        {"an encoded surrogate", "a\xED\xA0\x80", R"(Identifier("a") EOF)"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80", "EOF"},
        {"inside a string", "\"a\xFF\xC3(\xED\xA0\x80\"", R"(String("a(") EOF)"},
        {"after a backslash in a string", "\"\\\xFF\"", R"(String("\\") EOF)"},
        {"inside a comment", "# \xFF\nx /* \xC3 */ y", R"(Identifier("x") Identifier("y") EOF)"},
    };
    check_all(cases);
}

TEST(Lexer, EveryTokenListEndsWithOneEof) {
    // Several sources end inside something, namely a string, a comment or a character cut after
    // its lead byte, because the end of the input must produce Eof from there too.
    const std::string_view sources[] = {"", "x", "\"open", "/* open", "# open", "\\", "\xF0"};
    for (std::string_view source : sources) {
        SCOPED_TRACE(source);
        TokenList tokens = tokenize(source);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().kind, TokenKind::Eof);
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            EXPECT_NE(tokens[i].kind, TokenKind::Eof);
        }
    }
}

// The symbol cache tells names apart by a key of their bytes and their length, and by their
// text past eight bytes: names that share a prefix, a suffix or both must still differ.
TEST(SymbolCache, GivesEachNameItsOwnSymbol) {
    // Names of exactly eight bytes stand beside longer ones to cover both sides of the point where
    // text is compared. abcdefgh_one_ijklmnop and abcdefgh_two_ijklmnop agree in length and in
    // their first and last eight bytes, so a key made from the ends cannot tell them apart; only
    // the middle of the text does.
    const std::string_view names[] = {
        "a",
        "b",
        "ab",
        "ba",
        "aba",
        "abb",
        "abcd",
        "abce",
        "abcdefgh",
        "abcdefgi",
        "xbcdefgh",
        "abcdefghi",
        "abcdefghij",
        "abcdefgXij",
        "abcdefghijklmnop",
        "abcdefghijklmnoq",
        "abcdefgh_one_ijklmnop",
        "abcdefgh_two_ijklmnop",
        "abcdefgh_one_ijklmnoq",
        "caf\u00e9",
        "\u00e9t\u00e9",
    };
    SymbolCache cache;
    for (int round = 0; round < 2; ++round) { // the second round finds every name cached
        for (std::string_view name : names) {
            SCOPED_TRACE(name);
            Symbol symbol = cache.intern(name);
            // The cache must give the same symbol as the plain intern, so that symbols from both
            // can be compared.
            EXPECT_EQ(symbol, intern(name));
            EXPECT_EQ(symbol_name(symbol), name);
        }
    }
    // Many names: the table grows and keeps every one.
    std::vector<std::string> many;
    // The factor spreads the numbers and keeps them distinct, from name_0 to name_39587081. Each
    // name but the first is longer than eight bytes and so depends on the text comparison.
    for (int i = 0; i < 5000; ++i)
        many.push_back("name_" + std::to_string(i * 7919));
    for (const std::string& name : many)
        cache.intern(name);
    // The lookups start only after all the names are in, so those stored early are sought in the
    // grown table.
    for (const std::string& name : many)
        ASSERT_EQ(symbol_name(cache.intern(name)), name);
}

TEST(Token, EqualityComparesKindAndPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Floats compare by value, not by bits: zero equals negative zero, and NaN differs from
    // itself. The kind counts as well, so the integer 1 is not the float 1.0. The row with
    // substr(1) takes its b from inside ab, which shows that strings are compared by text and not
    // by address.
    const struct {
        const char* why;
        Token a;
        Token b;
        bool equal;
    } cases[] = {
        {"same name", Token::identifier("a"), Token::identifier("a"), true},
        {"other name", Token::identifier("a"), Token::identifier("b"), false},
        {"same text, other kind", Token::identifier("a"), Token::string("a"), false},
        {"same text, other buffer", Token::string(std::string_view("ab").substr(1)),
         Token::string("b"), true},
        {"other text", Token::string("a"), Token::string("ab"), false},
        {"no payload, other kind", Token(TokenKind::Plus), Token(TokenKind::Minus), false},
        {"integer and float", Token::number(1), Token::floating(1.0), false},
        {"other integer", Token::number(1), Token::number(2), false},
        {"zero and negative zero", Token::floating(0.0), Token::floating(-0.0), true},
        {"NaN equals nothing", Token::floating(nan), Token::floating(nan), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(Token, DebugForms) {
    // The tokens are built directly because the lexer yields no negative integer: it turns -5 into
    // Minus and Number(5). Kinds without a value print as their bare name, and string text is
    // escaped, so a quote or line feed inside it cannot be taken for the end of the token.
    const struct {
        Token token;
        std::string_view text;
    } cases[] = {
        {Token(TokenKind::Eof), "EOF"},
        {Token(TokenKind::LBrace), "LBrace"},
        {Token::number(-5), "Number(-5)"},
        {Token::floating(1e16), "Float(1e16)"},
        {Token::string("a\"b\n"), R"(String("a\"b\n"))"},
        {Token::identifier("x"), R"(Identifier("x"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_text(c.token), c.text);
    }
}

} // namespace
} // namespace marrow
