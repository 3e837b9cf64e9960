// utf8_text_test.cpp: how text from outside is made valid UTF-8.
#include "support/utf8_text.hpp"

#include <gtest/gtest.h>

namespace marrow {
namespace {

struct RepairCase {
    const char* why;
    std::string_view bytes;
    std::string_view text;
};

// An invalid run is replaced by its longest prefix that could still begin a valid sequence: E2 82
// lacks only its last byte, so both bytes give one U+FFFD, while ED A0 80 gives three because A0
// cannot follow ED. Literals are split before a "b" that follows a hex escape, which would
// otherwise take it as another digit.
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
        // Checked apart from the expected text, so a row whose expectation was itself invalid
        // would fail too.
        EXPECT_TRUE(is_valid_utf8(repaired));
    }
}

} // namespace
} // namespace marrow
