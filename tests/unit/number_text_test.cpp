// The float text forms, quoted texts and the UTF-8 decoder behind them.
#include "support/number_text.hpp"
#include "support/utf8_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace marrow {
namespace {

// Turns doubles and byte strings into text and UTF-8 bytes into code points, and compares the
// results with tables of exact expectations. Each test walks its own table and opens a trace per
// row, so a failure names the row it came from. The two float tests share one row type and compare
// whole strings, so every digit, sign and zero counts.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct FloatCase {
    double value;
    std::string text;
};

// The digits are the fewest that read back as the same double, then padded with zeros to their
// place: 1e23 prints a 1 and 23 zeros although the stored value is slightly smaller. Whole numbers
// get no fraction, negative zero keeps its sign, and NaN loses it.
TEST(NumberText, PlainFloatsNeverUseExponents) {
    const FloatCase cases[] = {
        {3.0, "3"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1e21, "1" + std::string(21, '0')},
        {1e300, "1" + std::string(300, '0')},
        {1e23, "1" + std::string(23, '0')}, // the double is 99999999999999991611392
        {123456789012345680000.0, "123456789012345680000"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {nan, "NaN"},
        {-nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_plain_text(c.value), c.text);
    }
}

// Whole values gain ".0" to stay apart from integers. The exponent form starts at 1e16 and below
// 0.0001, so 0.0001 is written out while 9.9e-5 is not; zero stays "0.0".
TEST(NumberText, DebugFloatsAlwaysShowAFloat) {
    const FloatCase cases[] = {
        {2.0, "2.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.25, "-3.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9999999999999998.0, "9999999999999998.0"}, // the largest double below 1e16
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1.5e300, "1.5e300"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {9.9e-5, "9.9e-5"},
        {2.5e-5, "2.5e-5"},
        {-1e-7, "-1e-7"},
        {1e-100, "1e-100"},
        {5e-324, "5e-324"},
        {nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_debug_text(c.value), c.text);
    }
}

TEST(NumberText, QuotedText) {
    // The literals that end in a separate "b" are split because b is a hex digit and would
    // otherwise join the \x escape before it. The row with a NUL passes its length, since a plain
    // char pointer would end at the first zero byte.
    const struct {
        const char* why;
        std::string_view text;
        std::string_view quoted;
    } cases[] = {
        {"empty", "", R"("")"},
        {"plain", "hi there", R"("hi there")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"tab, carriage return, line feed", "\t\r\n", R"("\t\r\n")"},
        {"other C0 controls", std::string_view("\0\x01\x1b\x1f", 4), R"("\u{0}\u{1}\u{1b}\u{1f}")"},
        {"DEL", "\x7f", R"("\u{7f}")"},
        {"C1 control U+0085", "\xC2\x85", R"("\u{85}")"},
        {"zero-width space is a format character",
         "a\xE2\x80\x8B"
         "b",
         R"("a\u{200b}b")"},
        {"private use", "\xEE\x80\x80", R"("\u{e000}")"},
        {"unassigned U+10FFFF", "\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},
        {"printable non-ASCII stays", "\xC3\xA9\xE5\xA4\xA7\xF0\x9F\x98\x80",
         "\"\xC3\xA9\xE5\xA4\xA7\xF0\x9F\x98\x80\""},
        {"no-break space is printable", "\xC2\xA0", "\"\xC2\xA0\""},
        {"invalid bytes become U+FFFD one by one",
         "a\xFF\xC3"
         "b",
         "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(quoted_text(c.text), c.quoted);
    }
}

// A malformed sequence gives code -1 and length 1, however many bytes looked right, so a caller
// can step one byte and go on. Overlong means a shorter form exists: E0 9F BF would spell 0x7FF,
// which fits in two bytes.
TEST(NumberText, DecodeUtf8) {
    const struct {
        const char* why;
        std::string_view text;
        std::int32_t code;
        std::size_t length;
    } cases[] = {
        {"ASCII", "a", 'a', 1},
        {"NUL", std::string_view("\0", 1), 0, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"lone continuation", "\x80", -1, 1},
        {"overlong two bytes", "\xC1\xBF", -1, 1},
        {"overlong three bytes", "\xE0\x9F\xBF", -1, 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", -1, 1},
        {"surrogate", "\xED\xA0\x80", -1, 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, 1},
        {"F5 never starts a sequence", "\xF5\x80\x80\x80", -1, 1},
        {"cut short by the end", "\xE2\x82", -1, 1},
        {"cut short by ASCII", "\xE2\x82x", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Utf8Char decoded = decode_utf8(c.text, 0);
        EXPECT_EQ(decoded.code, c.code);
        EXPECT_EQ(decoded.length, c.length);
    }
}

} // namespace
} // namespace marrow
