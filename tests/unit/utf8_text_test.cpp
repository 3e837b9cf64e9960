// utf8_text_test.cpp: how text from outside is made valid UTF-8.
#include "support/utf8_text.hpp"

#include <gtest/gtest.h>

namespace marrow {
namespace {

// Input bytes and the expected output, shared by the repair and the escape tests. A string_view
// made from a plain literal ends at the first NUL, so rows containing one pass their length.
struct RepairCase {
    const char* why;
    std::string_view bytes;
    std::string_view text;
};

// A correct start that is cut short gives one U+FFFD in total: E2 82 before "b" is one. Bytes that
// cannot belong to a sequence give one each: A0 may not follow ED, so ED A0 80 gives three.
// Literals are split before "b" because a hex escape would take that letter as another digit.
const RepairCase repair_cases[] = {
    {"valid text is kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"a stray continuation byte",
     "a\x80"
     "b",
     "a\uFFFD"
     "b"},
    {"each stray byte on its own", "\x80\x80", "\uFFFD\uFFFD"},
    {"a sequence cut short is one replacement",
     "\xE2\x82"
     "b",
     "\uFFFD"
     "b"},
    {"cut short at the end", "ab\xF0\x9F\x98", "ab\uFFFD"},
    {"an overlong form is replaced byte by byte", "\xC0\xAF", "\uFFFD\uFFFD"},
    {"a surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"bytes that never appear", "\xFE\xFF", "\uFFFD\uFFFD"},
    {"a NUL byte is valid", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
};

TEST(Utf8Text, InvalidSequencesBecomeReplacementCharacters) {
    for (const RepairCase& c : repair_cases) {
        SCOPED_TRACE(c.why);
        std::string repaired = to_valid_utf8(c.bytes);
        EXPECT_EQ(repaired, c.text);
        EXPECT_TRUE(is_valid_utf8(repaired));
    }
}

TEST(Utf8Text, ControlCharactersAreShownEscaped) {
    // U+009B is written C2 9B and both bytes are escaped, while C2 A0, the first character after
    // the C1 range, stays. Invalid bytes are shown as escapes here, not replaced by U+FFFD.
    const RepairCase cases[] = {
        {"plain text and a backslash stay", "a b\\c é ✓", "a b\\c é ✓"},
        {"a title, a clear and a colour", "\x1b]0;x\x07\x1b[2J\x1b[31m",
         "\\x1b]0;x\\x07\\x1b[2J\\x1b[31m"},
        {"line breaks, tabs, NUL and DEL", std::string_view("\n\r\t\0\x7f", 5),
         "\\x0a\\x0d\\x09\\x00\\x7f"},
        {"a C1 control written in UTF-8",
         "a\xC2\x9B"
         "2J",
         "a\\xc2\\x9b2J"},
        {"U+00A0 is no control", "\xC2\xA0", "\xC2\xA0"},
        {"bytes of no valid sequence", "\x9B\xFF", "\\x9b\\xff"},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(escape_controls(c.bytes), c.text);
    }
}

} // namespace
} // namespace marrow
