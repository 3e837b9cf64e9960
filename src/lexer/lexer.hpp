// The lexer: one forward pass over UTF-8 text. It never fails: unknown characters are dropped,
// unterminated strings and comments run to the end, and the list always ends with one Eof.
#pragma once

#include "lexer/token.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow {

TokenList tokenize(std::string_view text);

// A place where the lexer dropped text or ran to the end: its byte offset and what happened.
struct LexIssue {
    std::size_t offset;
    std::string message;
};

// Where the tokens of one text begin, beside the packed tokens rather than in them: a plain run
// costs nothing for positions, and only a caller that reports places asks for them.
struct TokenPositions {
    std::vector<std::uint32_t> offsets; // byte offset of each token (texts past 4 GiB saturate)
    std::vector<LexIssue> issues;       // in text order
    // Each comment's first byte and the byte after it (a line comment without its line feed),
    // in text order: the formatter keeps them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> comments;
};

// The same tokens as tokenize(text), and where each begins and what the lexer dropped.
TokenList tokenize(std::string_view text, TokenPositions& positions);

} // namespace marrow
