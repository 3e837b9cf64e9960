// marrow check: the front end on each file, nothing run, and one diagnostic for every place where
// the lexer or the parser dropped, skipped or recovered from text, and a warning for each mistake
// the language accepts silently (see check_lint.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

// One finding of check, in text order.
struct CheckFinding {
    std::size_t offset; // byte offset in the text
    std::size_t line;   // from 1
    std::size_t column; // from 1, in characters
    std::string message;
    bool warning;
};

// Every finding on one text; `folder` is where the text's file lives (its `use`d modules are
// looked for there first).
std::vector<CheckFinding> check_findings(std::string_view text, std::string_view folder = {});

// The diagnostics of one text in the form compilers use, each "name:line:column: message" (a
// warning's message starts "warning: "), then the source line and a caret under the column,
// every line ending in a line feed; empty when nothing was found.
std::string check_text(std::string_view name, std::string_view text, std::string_view folder = {});

// Checks each file. Warnings alone are written to standard error and give nothing (unless
// strict); otherwise the report of them all (a file that cannot be read in its place as "path:
// Failed to read the file: why"), which the driver writes to standard error before it ends with
// status 1.
std::optional<std::string> check_files(std::span<const std::string> files, bool strict = false);

} // namespace marrow
