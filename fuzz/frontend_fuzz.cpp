// Fuzz target for the front end: any bytes are lexed; valid UTF-8 text is also lexed with
// positions and parsed with its issues collected (the way `check` does), and its tree printed,
// and printed again through a copy of the program that outlives the original. It runs on the
// large stack the driver uses: chains of operators and suffixes make trees far deeper than the
// nesting limit, and every walk of them must cope.
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/large_stack.hpp"
#include "support/source_lines.hpp"
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

int parse_and_print(std::string_view text) {
    marrow::TokenList tokens = marrow::tokenize(text);
    if (tokens.empty() || tokens.back().kind != marrow::TokenKind::Eof)
        std::abort();
    if (!marrow::is_valid_utf8(text))
        return 0;
    marrow::TokenPositions positions;
    marrow::TokenList tracked = marrow::tokenize(text, positions);
    if (tracked.size() != tokens.size() || positions.offsets.size() != tokens.size())
        std::abort();
    std::vector<marrow::ParseIssue> issues;
    marrow::ast::Program program = marrow::parse_program(tracked, /*debug=*/false, issues);
    marrow::SourceLines lines(text);
    for (const marrow::ParseIssue& issue : issues) {
        if (issue.token >= positions.offsets.size())
            std::abort();
        lines.line(lines.position(positions.offsets[issue.token]).line);
    }
    std::string form = marrow::ast::debug_text(program);
    // A copy keeps the tree alive and prints the same.
    marrow::ast::Program copy = program;
    program = {};
    if (marrow::ast::debug_text(copy) != form)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    return marrow::run_on_large_stack(std::size_t{1} << 30,
                                      [text] { return parse_and_print(text); });
}
