// The parser: tokens to statements. It never fails: what does not parse is dropped, and hard
// iteration and nesting limits guarantee that it ends. Text nested past the limit marks the
// program (ast::Program::too_deep_at), which its callers then refuse to run. With debug on it
// traces every step to standard error as [PARSER] lines.
#pragma once

#include "lexer/token.hpp"
#include "parser/ast.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

ast::Program parse_program(const TokenList& tokens, bool debug);

class SourceMap;

// The same program, its tree holding where its tokens came from (for runtime error locations).
ast::Program parse_program(const TokenList& tokens, bool debug,
                           std::shared_ptr<const SourceMap> source);

// A place where the parser dropped, skipped or recovered from tokens: the index of the token it
// was at and what happened ("expected '{' after the condition of 'if', found a name").
struct ParseIssue {
    std::size_t token;
    std::string message;
};

// The same program as parse_program(tokens, debug), and every place the parser dropped, skipped
// or recovered from text, in the order found.
ast::Program parse_program(const TokenList& tokens, bool debug, std::vector<ParseIssue>& issues);

// What a token is to the layout of the program, for the formatter.
enum class TokenRole : std::uint8_t {
    None,
    StatementStart, // the first token of a statement
    ArmStart,       // the first token of a match arm
    BlockOpen,      // the '{' of a block or of a match's arms
    BlockClose,     // the '}' that closes one
};

// The same program and issues, and the role of every token (roles has one entry per token).
ast::Program parse_program(const TokenList& tokens, std::vector<ParseIssue>& issues,
                           std::vector<TokenRole>& roles);

// The message for text nested past the parser's limit; the program then must not run.
inline constexpr std::string_view nesting_too_deep = "Nesting too deep";

// "Nesting too deep at line 3, column 12", for the token of source at which a program parsed from
// it went too deep (ast::Program::too_deep_at).
std::string too_deep_message(std::string_view source, std::size_t token);

} // namespace marrow
