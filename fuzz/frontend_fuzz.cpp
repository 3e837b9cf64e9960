// Fuzz target for the front end: any bytes are lexed; valid UTF-8 text is also parsed and its
// tree printed, and printed again through a copy of the program that outlives the original. It runs
// on the ordinary stack on purpose: the parser's nesting limit, not a large stack, is what must
// keep deep input from overflowing it.
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The driver refuses invalid UTF-8, but the lexer must not fail on it either.
    marrow::TokenList tokens = marrow::tokenize(text);
    if (tokens.empty() || tokens.back().kind != marrow::TokenKind::Eof)
        std::abort();
    if (!marrow::is_valid_utf8(text))
        return 0;
    marrow::ast::Program program = marrow::parse_program(tokens, /*debug=*/false);
    std::string form = marrow::ast::debug_text(program);
    // A copy keeps the tree alive and prints the same.
    marrow::ast::Program copy = program;
    program = {};
    if (marrow::ast::debug_text(copy) != form)
        std::abort();
    return 0;
}
