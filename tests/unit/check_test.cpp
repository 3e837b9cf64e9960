// What `marrow check` reports: one table of broken texts, each kind of place where the lexer or
// parser drops, skips or recovers once, with its exact position; clean texts report nothing.
#include "driver/check.hpp"
#include "parser/limits.hpp"
#include "support/large_stack.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace marrow {
namespace {

// The "name:line:column: message" lines only, without the source lines and carets.
std::string headers(std::string_view text) {
    // The name is only a label for the report; the text itself is passed in. It also serves as the
    // mark by which the wanted lines are picked out below.
    std::istringstream report(check_text("t.mw", text));
    std::string out;
    std::string line;
    // getline removes the line end, so it is added back to each line kept. A source line that
    // itself began with t.mw: would be kept too, so the case texts must not have one. A clean text
    // gives the empty string.
    while (std::getline(report, line))
        if (line.starts_with("t.mw:"))
            out += line + "\n";
    return out;
}

// expected holds the complete filtered report, so a message too many fails the row just as a
// missing one does.
struct CheckCase {
    const char* why;
    std::string_view text;
    std::string_view expected;
};

// Lines and columns count from 1: in "let y = a && b $" the && stands at column 11 and the $ at
// 16. Messages come in order of position, so an unclosed '(' at column 6 precedes the string at 7.
// A missing bracket at the end of the text is reported where the opening one stands, a missing
// operand where the text ends. One mistake may give several messages, because reading resumes
// after a dropped statement: in "let 5 = 3" the 5 then begins a new statement and the '=' is
// refused.
const CheckCase check_cases[] = {
    {"unknown characters, one place per run", "let y = a && b $",
     "t.mw:1:11: unexpected characters '&&' (dropped)\n"
     "t.mw:1:16: unexpected character '$' (dropped)\n"},
    {"a control character", "x\x01", "t.mw:1:2: unexpected character U+0001 (dropped)\n"},
    {"an unterminated string", "print(\"abc\n",
     "t.mw:1:6: unclosed '(': the text ends before its ')'\n"
     "t.mw:1:7: unterminated string: the text ends before its closing '\"'\n"},
    {"an unterminated comment", "x\n/* open",
     "t.mw:2:1: unterminated comment: '/*' runs to the "
     "end of the text\n"},
    {"if without a brace", "let x = 1\nif x print(x)",
     "t.mw:2:6: expected '{' after the condition of 'if', found a name; the statement is "
     "dropped\n"},
    {"an index assignment", "arr[1] = 5",
     "t.mw:1:8: unexpected '=': only a plain name can be assigned to; skipped\n"},
    {"a token no statement begins with", "x = 1 )", "t.mw:1:7: unexpected ')'; skipped\n"},
    {"a lone semicolon is an empty statement", "if a { };", ""},
    {"a missing block end at the end of the text", "while a {\n  print(1)\n",
     "t.mw:1:9: unclosed '{': the text ends before its '}'\n"},
    {"a missing bracket before other text", "x = [1, 2\ny = 3",
     "t.mw:2:3: expected ']', found '='\n"},
    {"a missing operand", "x = 1 +\n",
     "t.mw:2:1: expected an expression, found the end of the "
     "text; 0 is taken\n"},
    {"a value that cannot begin an expression", "let x = ;",
     "t.mw:1:9: expected an expression, found ';'; 0 is taken\n"},
    {"an argument list cut short", "f(x;", "t.mw:1:4: expected ')', found ';'\n"},
    {"let without a name", "let 5 = 3",
     "t.mw:1:5: expected a name after 'let', found a number; the statement is dropped\n"
     "t.mw:1:7: unexpected '=': only a plain name can be assigned to; skipped\n"},
    {"let without =", "let x;",
     "t.mw:1:6: expected '=' after the name, found ';'; the statement is dropped\n"},
    {"a bad parameter", "def f(a, 1) { }",
     "t.mw:1:10: expected ')' after the parameter names, found a number; the statement is "
     "dropped\nt.mw:1:11: unexpected ')'; skipped\n"},
    {"catch in parentheses", "try { } catch (e) { }",
     "t.mw:1:15: expected a name after 'catch', found '('; the statement is dropped\n"},
    {"else without a block", "if a { } else print(1)",
     "t.mw:1:15: expected '{' or 'if' after 'else', found a name; the else part is dropped\n"},
    {"a comma between match arms", "match v { 1 => a, 2 => b }",
     "t.mw:1:17: expected '=>' after the pattern, found ','; the match ends here\n"
     "t.mw:1:21: unexpected '=>'; skipped\nt.mw:1:26: unexpected '}'; skipped\n"},
    {"a dictionary that is meant as a block", "whlie x < 3 { print(x) }",
     "t.mw:1:20: expected ':' after the key \"print\", found '('\n"},
    {"a dictionary key that is no name", "d = {1: 2}",
     "t.mw:1:6: expected a key (a name or a string) in the dictionary, found a number; "
     "skipped\n"},
    {"a dot without a name", "x = a.\n",
     "t.mw:2:1: expected a name after '.', found the end of "
     "the text\n"},
    {"use without a module", "use 5",
     "t.mw:1:5: expected a module name after 'use', found a "
     "number; the statement is dropped\n"},
    {"an alias that is no name", "use m as 5",
     "t.mw:1:10: expected a name after 'as', found a number; the alias is dropped\n"},
    {"an item that is no name", "use m { a, 5 }",
     "t.mw:1:12: expected a name in the list of items, found a number; skipped\n"},
    {"global without a name", "global 5",
     "t.mw:1:8: expected a name after 'global', found a number; the statement is dropped\n"},
    {"for without in", "for x of xs { }",
     "t.mw:1:7: expected 'in' after the loop variable, found a name; the statement is dropped\n"},
    {"lines and columns count characters", "s = \"é\"\n  x = é 1",
     "t.mw:2:7: unexpected character 'é' (dropped)\n"},
    {"a clean script", "let x = [1, 2]\ndef f(a) { return a + 1 }\nprint(f(x[0]))\n", ""},
};

TEST(Check, ReportsEveryRecovery) {
    for (const CheckCase& c : check_cases) {
        SCOPED_TRACE(c.why);
        // The text is added to the message because the expected positions can only be checked
        // against it.
        EXPECT_EQ(headers(c.text), c.expected) << "text: " << c.text;
    }
}

// The whole form: position, the source line, and a caret under the column (tabs kept).
TEST(Check, ShowsTheLineAndACaret) {
    // The é counts as one column although it takes two bytes, so the name print stands at column 9
    // and not 10. The caret line repeats the tab and fills up with spaces: one tab and three
    // spaces put the caret under column 5. The source line is repeated for each message, and the
    // name appears as it was passed.
    EXPECT_EQ(check_text("dir/a.mw", "x = 1\n\tif é x print(x)\n"),
              "dir/a.mw:2:5: unexpected character 'é' (dropped)\n"
              "\tif é x print(x)\n"
              "\t   ^\n"
              "dir/a.mw:2:9: expected '{' after the condition of 'if', found a name; the statement "
              "is dropped\n"
              "\tif é x print(x)\n"
              "\t       ^\n");
}

TEST(Check, ReportsNestingTooDeepOnce) {
    // Ten brackets more than the limit, and none is closed. The report must still hold one line,
    // so the unclosed brackets add no messages of their own.
    std::string text = "x = " + std::string(max_syntax_nesting + 10, '[');
    std::string report;
    // On the large stack, as the executable checks files (sanitizer frames are larger).
    run_on_large_stack(large_stack_bytes, [&] {
        // The result leaves through the captured string, which lives outside the call; the 0
        // returned below is not used.
        report = headers(text);
        return 0;
    });
    // The column follows from the limit: "x = " fills four columns, so bracket k stands at column
    // k + 4, and column max_syntax_nesting + 6 is that of bracket max_syntax_nesting + 2. A change
    // of the limit needs no change here.
    EXPECT_EQ(report, "t.mw:1:" + std::to_string(max_syntax_nesting + 6) + ": Nesting too deep\n");
}

} // namespace
} // namespace marrow
