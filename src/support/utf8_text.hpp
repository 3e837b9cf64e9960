// UTF-8 checks shared by the readers of outside text (script files, REPL lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marrow {

// One character of UTF-8 text: its code point and its length in bytes. A byte that starts no
// valid sequence (cut short, overlong, a surrogate, above U+10FFFF) gives code -1 and length 1.
struct Utf8Char {
    std::int32_t code;
    std::size_t length;
};

// The character that starts at byte `at` (which must be inside the text).
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// True when text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD, one per maximal subpart (the longest
// start of a valid sequence, or a single byte), as decoders of text from outside do.
std::string to_valid_utf8(std::string_view text);

// Outside text as a message may show it on a terminal: every control character (U+0000 to
// U+001F, U+007F, and U+0080 to U+009F) and every byte of an invalid sequence written as \xNN
// (two lowercase hex digits of each of its bytes), so that a name from a repository, a server or
// a folder cannot move the cursor, set the title or change colours. All else is kept.
std::string escape_controls(std::string_view text);

// The text without the characters of Unicode property White_Space at both ends. Meant for valid
// UTF-8; a malformed sequence counts as a character that is not whitespace.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace marrow
