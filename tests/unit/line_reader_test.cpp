// What Tab does to the text before the cursor.
#include "repl/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrow {
namespace {

struct CompletionCase {
    std::string before;
    std::string insert;
    std::vector<std::string> candidates;
};

TEST(LineReader, TabCompletesTheNameAtTheCursor) {
    const std::vector<std::string> names = {
        "print", "input",      "in",           "is_array",    "is_dict", "naïve", "print",
        "let",   "files.read", "files.rename", "files.write", "m.area",  "m"};
    const CompletionCase cases[] = {
        {"pri", "nt", {}},                    // one fits: the rest of it
        {"x = pr", "int", {}},                // only the name before the cursor counts
        {"is", "_", {}},                      // several fit: their common beginning
        {"is_", "", {"is_array", "is_dict"}}, // nothing to add: list them
        {"in", "", {"in", "input"}},          // a whole name that starts a longer one
        {"print", "", {}},                    // already whole, repeats ignored
        {"zz", "", {}},                       // nothing fits
        {"sdl2.pri", "", {}},                 // a module's member is not a variable
        {"files.rea", "d", {}},               // after a dot: the module's operations
        {"x = files.re", "", {"files.read", "files.rename"}},
        {"m.", "area", {}}, // a script module's exports
        {"files.", "", {"files.read", "files.rename", "files.write"}},
        {"3.", "", {}}, // a dot after no name completes nothing
        {"print(m", "", {"m", "m.area"}},
        {"print(", "", {}},   // no name before the cursor
        {"na", "ïve", {}},    // non-ASCII letters belong to the name
        {"", "    ", {}},     // an empty line indents
        {"  \t", "    ", {}}, // so does a line of blanks
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.before);
        Completion completion = complete_name(c.before, names);
        EXPECT_EQ(completion.insert, c.insert);
        EXPECT_EQ(completion.candidates, c.candidates);
    }
}

} // namespace
} // namespace marrow
