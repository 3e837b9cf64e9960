// marrow check: the front end on each file, nothing run, and one diagnostic for every place where
// the lexer or the parser dropped, skipped or recovered from text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marrow {

// The diagnostics of one text in the form compilers use, each "name:line:column: message", then
// the source line and a caret under the column, every line ending in a line feed; empty when the
// front end took the whole text as written.
std::string check_text(std::string_view name, std::string_view text);

// Checks each file: nothing when every file reads and has no diagnostic, else the report of them
// all (a file that cannot be read in its place as "path: Failed to read the file: why"), which
// the driver writes to standard error before it ends with status 1.
std::optional<std::string> check_files(std::span<const std::string> files);

} // namespace marrow
