// The parser: tokens to statements. It never fails: what does not parse is dropped, and hard
// iteration and nesting limits guarantee that it ends. With debug on it traces every step to
// standard error as [PARSER] lines.
#pragma once

#include "lexer/token.hpp"
#include "parser/ast.hpp"

namespace marrow {

ast::Program parse_program(const TokenList& tokens, bool debug);

} // namespace marrow
