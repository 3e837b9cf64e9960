// The lexer: one forward pass over UTF-8 text. It never fails: unknown characters are dropped,
// unterminated strings and comments run to the end, and the list always ends with one Eof.
#pragma once

#include "lexer/token.hpp"

#include <string_view>

namespace marrow {

TokenList tokenize(std::string_view text);

} // namespace marrow
