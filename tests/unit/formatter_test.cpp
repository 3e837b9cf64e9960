// marrow fmt: the canonical layout of small texts, and over every script of the repository the
// same tree before and after, a second pass that changes nothing, and broken texts left alone.
#include "driver/formatter.hpp"
#include "lexer/lexer.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"
#include "support/text_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace marrow {
namespace {

// Checks format_source through the two halves of its result: on success text holds the layout, on
// refusal text is empty and error says why. The table rows go through CanonicalLayout, which
// compares exact bytes and then feeds the output back in. Refusals have their own short table with
// exact messages. The last test has no expected layouts for real scripts, so it uses tree_of to
// compare what the parser makes of a script before and after formatting.
struct FormatCase {
    const char* why;
    std::string_view text;
    std::string_view formatted;
};

// Expected texts are exact, down to the final newline, which is added when the input lacks one;
// the empty text gets none. A semicolon stays with its statement and the line break comes after
// it, so "x = 1 y = 2; print(x)" becomes three lines with "y = 2;" in the middle. Three blank
// lines between statements shrink to one, while those at the start of the text or beside a brace
// vanish.
const FormatCase format_cases[] = {
    {"an empty text stays empty", "", ""},
    {"spacing around operators and after commas", "let x=1+2*3\nprint( x ,len([1,2]) )",
     "let x = 1 + 2 * 3\nprint(x, len([1, 2]))\n"},
    {"one statement per line", "x = 1 y = 2; print(x)", "x = 1\ny = 2;\nprint(x)\n"},
    {"blocks indent by four, else and catch stay by the brace",
     "if a {\nb()\n}\nelse if c { d() } else { try { e() }\ncatch err { f(err) } }",
     "if a {\n    b()\n} else if c {\n    d()\n} else {\n    try {\n        e()\n    } catch err "
     "{\n        f(err)\n    }\n}\n"},
    {"blank lines kept but collapsed, none at a block's edges",
     "\n\nx = 1\n\n\n\ny = 2\ndef f() {\n\n  return 1\n\n}\n",
     "x = 1\n\ny = 2\ndef f() {\n    return 1\n}\n"},
    {"comments kept: own line, end of line, block",
     "# top\nx = 1   # one\n/* two\n three */\ny = 2",
     "# top\nx = 1 # one\n/* two\n three */\ny = 2\n"},
    {"a comment before a closing brace stays inside", "while x {\n  x -= 1\n  # more\n}",
     "while x {\n    x -= 1\n    # more\n}\n"},
    {"signs and not", "x = - 1 - -y\nz = ! a\nw = not  a\nreturn -x",
     "x = -1 - -y\nz = !a\nw = not a\nreturn -x\n"},
    {"dicts, indexes, ranges, members",
     "d = { a : 1, \"b\" : [ 1 ] }\nprint(d [\"a\"], d.a, 0 .. 3, m . f(1))",
     "d = {a: 1, \"b\": [1]}\nprint(d[\"a\"], d.a, 0..3, m.f(1))\n"},
    {"match arms one per line", "match v { 1 => a() 2 => { b() c() } _ => d() }",
     "match v {\n    1 => a()\n    2 => {\n        b()\n        c()\n    }\n    _ => d()\n}\n"},
    {"use with items", "use  shapes{area,perimeter}\nuse m as k",
     "use shapes { area, perimeter }\nuse m as k\n"},
    {"line breaks inside brackets stay, indented", "let xs = [\n1,\n2,\n]\nf(a,\n  b)",
     "let xs = [\n    1,\n    2,\n]\nf(a,\n    b)\n"},
    {"strings are kept byte for byte", "s = \"a  \\\"b\\\"\\n\"\n", "s = \"a  \\\"b\\\"\\n\"\n"},
    {"a line comment ends a line inside an expression", "x = [1, # one\n2]",
     "x = [1, # one\n    2]\n"},
};

TEST(Formatter, CanonicalLayout) {
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.why);
        // The optional is asserted before it is read, so a refused row ends the whole test and the
        // rows after it do not run.
        Formatted once = format_source(c.text);
        ASSERT_TRUE(once.text) << once.error;
        EXPECT_EQ(*once.text, c.formatted);
        // Formatting the output again catches a rule that keeps moving text, such as an indent
        // that grows with each pass, which one comparison could miss if the expected text were
        // wrong too.
        Formatted twice = format_source(*once.text);
        ASSERT_TRUE(twice.text) << twice.error;
        EXPECT_EQ(*twice.text, *once.text) << "not idempotent";
    }
}

TEST(Formatter, LeavesTextThatDoesNotParseCleanly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"x = 1\nif x print(x)", "2:6: expected '{' after the condition of 'if', found a name; "
                                 "the statement is dropped"},
        {"let s = \"open", "1:9: unterminated string: the text ends before its closing '\"'"},
        {"y = a && b", "1:7: unexpected characters '&&' (dropped)"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        Formatted result = format_source(text);
        EXPECT_FALSE(result.text);
        EXPECT_EQ(result.error, error);
    }
}

// Parse errors are not looked at here, so a comparison means something only for text that
// format_source has accepted. Formatting moves tokens to other lines and columns, so equal trees
// also depend on debug_text printing no positions.
std::string tree_of(std::string_view text) {
    TokenList tokens = tokenize(text);
    return ast::debug_text(parse_program(tokens, /* debug= */ false));
}

// Every script of the repository (the fuzz seeds too) that parses cleanly formats to the same
// tree, and formatting the result changes nothing.
TEST(Formatter, KeepsTheTreeOfEveryScriptOfTheRepository) {
    namespace fs = std::filesystem;
    // Counts the scripts that were really compared, since refused ones are skipped below.
    std::size_t formatted = 0;
    for (const char* folder : {"examples", "tests/scripts", "bench", "fuzz/seeds"}) {
        // Without an error_code argument the iterator throws when a folder is missing, so a
        // renamed folder fails the test.
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(fs::path(MARROW_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".mw")
                continue;
            SCOPED_TRACE(entry.path().string());
            TextFile file = read_text_file(entry.path().string());
            ASSERT_TRUE(file.text);
            Formatted once = format_source(*file.text);
            if (!once.text) {
                // A script that does not parse may be refused, but a refusal with this message
                // fails the test.
                EXPECT_EQ(once.error.find("the layout would change"), std::string::npos);
                continue;
            }
            ++formatted;
            EXPECT_EQ(tree_of(*once.text), tree_of(*file.text));
            Formatted twice = format_source(*once.text);
            ASSERT_TRUE(twice.text);
            EXPECT_EQ(*twice.text, *once.text);
        }
    }
    // Keeps the test from passing on next to nothing, for instance if the extension changed or
    // nearly every script were refused.
    EXPECT_GT(formatted, 50u);
}

} // namespace
} // namespace marrow
