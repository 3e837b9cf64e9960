// marrow check: the front end on each file, nothing run, and one diagnostic for every place where
// the lexer or the parser dropped, skipped or recovered from text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace marrow {

// The diagnostics of one text in the form compilers use, each "name:line:column: message", then
// the source line and a caret under the column, every line ending in a line feed; empty when the
// front end took the whole text as written.
std::string check_text(std::string_view name, std::string_view text);

// Checks each file and writes the diagnostics to standard error. Returns the exit status: 1 when
// any file has a diagnostic or cannot be read, else 0 (and nothing is written).
int check_files(std::span<const std::string> files);

} // namespace marrow
