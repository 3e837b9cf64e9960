// The findings of `marrow check` beyond the front end's own recoveries: mistakes the language
// accepts without a word. A name statement one or two edits from a keyword ("whlie x < 3 {"), a
// read of a name nothing defines, a `return` whose value starts on the next line, and a number
// written with an exponent, which lexes as a number and a name.
#pragma once

#include "lexer/lexer.hpp"
#include "parser/ast.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

struct LintFinding {
    std::size_t offset; // byte offset in the text
    std::string message;
    bool warning; // a warning does not fail the check unless it is strict
};

// The findings on one parsed text, in no particular order. `folder` is where the text lives,
// where its `use`d script modules are looked for first (then the current folder and the
// installed modules).
std::vector<LintFinding> lint_program(std::string_view text, const TokenList& tokens,
                                      const TokenPositions& positions, const ast::Program& program,
                                      std::string_view folder);

// The file that holds a script module, looked for as `use` would from a script in `folder`:
// beside the script, in the current folder, then among the installed modules. nullopt for a
// built-in module or one no file holds.
std::optional<std::string> module_file(std::string_view module, std::string_view folder);

// The number of single-character insertions, deletions, replacements and swaps of neighbours
// that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

} // namespace marrow
