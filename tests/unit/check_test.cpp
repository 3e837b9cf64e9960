// What `marrow check` reports: one table of broken texts, each kind of place where the lexer or
// parser drops, skips or recovers once, with its exact position; clean texts report nothing.
#include "driver/check.hpp"
#include "driver/check_lint.hpp"
#include "parser/limits.hpp"
#include "support/large_stack.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace marrow {
namespace {

// The "name:line:column: message" lines only, without the source lines and carets; warnings only
// when asked for (the fragments below read names they never define).
std::string headers(std::string_view text, bool warnings = false) {
    // The report comes back as one text, so it is split into lines here. Position lines begin with
    // the file name handed in, and the filter below looks for that same "t.mw:", so the two must
    // be changed together.
    std::istringstream report(check_text("t.mw", text));
    std::string out;
    std::string line;
    // getline takes the newline off and the loop puts one back, so each message in an expected
    // text ends with a newline. A line of a case's own text that began with "t.mw:" would be taken
    // for a message.
    while (std::getline(report, line))
        if (line.starts_with("t.mw:") &&
            (warnings || line.find(": warning: ") == std::string::npos))
            out += line + "\n";
    // Empty when no line passed the filter. Without the warnings flag, a text that raises warnings
    // alone gives an empty answer too, so an empty expectation there does not prove the absence of
    // warnings.
    return out;
}

// A row of both tables, check_cases and lint_cases. The members only point at string literals,
// which live as long as the program, so nothing is copied or owned.
struct CheckCase {
    const char* why;
    // The length is taken from the literal up to its first null character, so a text with a null
    // character inside would be cut short there.
    std::string_view text;
    // Messages in the order they are reported, compared as a whole: an extra, missing or reordered
    // message fails the row.
    std::string_view expected;
};

// Columns count from 1. In "let y = a && b $" the two '&' stand at columns 11 and 12 and make one
// message at 11, while '$' at 16 starts a second run. A message about the end of a text that
// closes with a newline lies on the line after it, as 2:1 for "x = 1 +\n". Follow-up messages
// belong to the expectation: once the comma at column 17 ends the match, the rest is read as
// statements, and the '=>' at 21 and the '}' at 26 are reported as well.
const CheckCase check_cases[] = {
    {"unknown characters, one place per run", "let y = a && b $",
     "t.mw:1:11: unexpected characters '&&' (dropped)\n"
     "t.mw:1:16: unexpected character '$' (dropped)\n"},
    {"a control character", "x\x01", "t.mw:1:2: unexpected character U+0001 (dropped)\n"},
    {"an unterminated string, alone: what the parser met at the end follows from it",
     "print(\"abc\nprint(1)\n",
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
    {"let without a name", "x = 1 let 5 = 3",
     "t.mw:1:11: expected a name after 'let', found a number; the statement is dropped\n"
     "t.mw:1:13: unexpected '=': only a plain name can be assigned to; skipped\n"},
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
    {"a dictionary that is meant as a block", "x = 3 { print(x) }",
     "t.mw:1:14: expected ':' after the key \"print\", found '('\n"},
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
        // The trace names the row in any failure of this pass and goes out of scope with it, so
        // rows do not label each other.
        SCOPED_TRACE(c.why);
        // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(headers(c.text), c.expected) << "text: " << c.text;
    }
}

// Mistakes the language accepts silently: each found once, at its own place, and nothing that
// follows from it.
const CheckCase lint_cases[] = {
    {"a mistyped while whose block reads as a dictionary",
     "let x = 0\nwhlie x < 3 {\n  print(x)\n  x += 1\n}\nprint(x)\n",
     "t.mw:2:1: unknown word 'whlie'; did you mean 'while'?\n"},
    {"fi and elif", "let x = 1\nfi x > 0 { print(x) }\nif x { print(1) } elif x { print(2) }\n",
     "t.mw:2:1: unknown word 'fi'; did you mean 'if'?\n"
     "t.mw:3:19: unknown word 'elif'; did you mean 'else'?\n"},
    {"a mistyped return", "def f(a) {\n    retrun a\n}\nprint(f(1))\n",
     "t.mw:2:5: unknown word 'retrun'; did you mean 'return'?\n"},
    {"a name the file defines is no slip", "let fi = 1\nfi print(fi)\n", ""},
    {"a near-keyword name with nothing after it on its line", "wile\nprint(1)\n",
     "t.mw:1:1: warning: 'wile' is never defined; did you mean 'while'?\n"},
    {"a misspelled builtin", "let xs = [1]\nprint(lenght(xs))\nprint(lenght(xs))\n",
     "t.mw:2:7: warning: 'lenght' is never defined; did you mean 'len'?\n"},
    {"a misspelled variable", "let total = 1\nprint(totl + 1)\n",
     "t.mw:2:7: warning: 'totl' is never defined; did you mean 'total'?\n"},
    {"nothing near", "print(zqxw)\n", "t.mw:1:7: warning: 'zqxw' is never defined\n"},
    {"every kind of definition counts",
     "def f(p) { global g\n g = p return q }\nfor i in [1] { print(i) }\n"
     "try { f(1) } catch e { print(e) }\nlet q = 0\nq += g\nprint(null, files.exists(\"x\"))\n",
     ""},
    {"a name defined later or in another function counts (scope is dynamic)",
     "def show() { print(late) }\nlet late = 1\nshow()\n", ""},
    {"return at a line end", "def f() {\n    return\n    1 + 2\n}\ndef g() { return }\n",
     "t.mw:2:5: warning: 'return' ends its line but returns the expression on the next line\n"},
    {"exponent forms", "let a = 1e6\nlet b = 2.5E-3\nlet c = 1 e6\nlet e6 = 0\n",
     "t.mw:1:9: warning: '1e6' is not one number: there is no exponent form, so it reads as a "
     "number followed by other text\n"
     "t.mw:2:9: warning: '2.5E-3' is not one number: there is no exponent form, so it reads as a "
     "number followed by other text\n"},
    {"an unterminated string in the middle of a file is reported where it starts",
     "let a = \"open\nprint(a)\nwhile a {\n",
     "t.mw:1:9: unterminated string: the text ends before its closing '\"'\n"},
    {"an unreadable module may define anything", "use nowhere_module\nprint(anything)\n", ""},
};

TEST(Check, FindsWhatTheLanguageAcceptsSilently) {
    for (const CheckCase& c : lint_cases) {
        SCOPED_TRACE(c.why);
        // Messages without the word "warning", such as "unknown word 'fi'", pass the filter with
        // either flag; the flag adds the undefined names, the 'return' at a line end and the
        // exponent forms.
        EXPECT_EQ(headers(c.text, /* warnings= */ true), c.expected) << "text: " << c.text;
    }
}

TEST(Check, EditDistanceCountsSwapsAsOne) {
    // Exchanging the neighbours 'l' and 'i' is one step. A distance of insertions, deletions and
    // replacements alone would give 2, here and for "fi".
    EXPECT_EQ(edit_distance("whlie", "while"), 1u);
    EXPECT_EQ(edit_distance("fi", "if"), 1u);
    // Two replacements, 'i' by 's' and 'f' by 'e'; no exchange of neighbours helps.
    EXPECT_EQ(edit_distance("elif", "else"), 2u);
    // An empty word costs one insertion for each letter of the other.
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    // Replace 'k' by 's' and 'e' by 'i', then add 'g'.
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
}

// The whole form: position, the source line, and a caret under the column (tabs kept).
TEST(Check, ShowsTheLineAndACaret) {
    // A tab and an 'é' each count as one column: the tab is 1, "if" is 2 and 3, 'é' is 5 and
    // "print" starts at 9. The caret line repeats the tab and fills up with spaces, three for
    // column 5 and seven for column 9, so the caret lines up whatever the tab width. The second
    // message still shows the dropped 'é', since positions refer to the text as written.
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
    // Ten brackets beyond the limit, none of them closed, so the text runs well past the point
    // where the error is raised and further messages would show if reading went on.
    std::string text = "x = " + std::string(max_syntax_nesting + 10, '[');
    // Declared outside the lambda, which fills it by reference, because the lambda's own return
    // value is just a number. Reading it below relies on run_on_large_stack coming back only after
    // the lambda has finished.
    std::string report;
    // On the large stack, as the executable checks files (sanitizer frames are larger).
    run_on_large_stack(large_stack_bytes, [&] {
        report = headers(text);
        return 0;
    });
    // "x = " takes four columns, so bracket number k stands at column 4 + k. Column
    // max_syntax_nesting + 6 is therefore bracket max_syntax_nesting + 2, and the eight brackets
    // after it add no message.
    EXPECT_EQ(report, "t.mw:1:" + std::to_string(max_syntax_nesting + 6) + ": Nesting too deep\n");
}

} // namespace
} // namespace marrow
