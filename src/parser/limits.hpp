// The parser's hard limits. They are what guarantees that parsing ends on any input, in time
// roughly linear in the number of tokens and with bounded stack use.
#pragma once

#include <cstddef>

namespace marrow {

// Iterations of the top-level statement loop; reaching it writes the [PARSER ERROR] line.
inline constexpr std::size_t max_top_level_iterations = 100000;

// Iterations of one block's statement loop; reaching it ends the block silently.
inline constexpr std::size_t max_block_iterations = 100000;

// A progress trace line is written every this many iterations of the two loops above.
inline constexpr std::size_t parser_progress_interval = 100;

// Parameter names of one def.
inline constexpr std::size_t max_def_params = 1001;

// Arms of one match.
inline constexpr std::size_t max_match_arms = 1000;

// Passes over the item list of one use.
inline constexpr std::size_t max_use_items = 1000;

// Member, index and call suffixes attached to one primary expression.
inline constexpr std::size_t max_postfix_suffixes = 1000;

// How deep blocks, brackets, prefix operators, match arms and else-ifs may nest. Past it the
// parser stops descending (the deeper text parses like an unexpected token) and marks the program,
// which then is not run. This bounds the parser's own recursion and every later recursive walk of
// the tree; chains of binary operators and of suffixes take no level and are walked in loops.
inline constexpr int max_syntax_nesting = 1024;

} // namespace marrow
