// UTF-8 checks shared by the readers of outside text (script files, REPL lines).
#pragma once

#include <string_view>

namespace marrow {

// True when text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text without the characters of Unicode property White_Space at both ends. Meant for valid
// UTF-8; a malformed sequence counts as a character that is not whitespace.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace marrow
