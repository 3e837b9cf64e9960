// marrow fmt: one canonical layout for a script. Four spaces per block level, one statement per
// line, single spaces around operators and after commas, at most one blank line in a row, every
// comment kept where it stood. The formatter moves only whitespace, and it checks that the
// formatted text lexes to the very same tokens and comments before anything is written, so it
// can never change what a script means.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marrow {

struct Formatted {
    std::optional<std::string> text; // the text in the canonical layout
    std::string error;               // why not: "3:5: unexpected ')'; skipped"
};

// The text in the canonical layout, or why it is left alone: a text the front end does not take
// whole (a lexer or parser recovery) is never formatted.
Formatted format_source(std::string_view text);

// marrow fmt [--check] FILE...: formats each file in place (only when it changes). With check,
// writes nothing and lists the files that would change on standard output. Returns the error
// message when a file could not be formatted or, with check, when one would change.
std::optional<std::string> format_files(std::span<const std::string> files, bool check);

} // namespace marrow
