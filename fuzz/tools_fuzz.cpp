// Fuzz target for the editor tools on any UTF-8 text: check's findings lie inside the text, and
// the formatter either leaves the text alone or gives a text with the same tree that formats to
// itself. It runs on the large stack the driver uses.
#include "driver/check.hpp"
#include "driver/formatter.hpp"
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/large_stack.hpp"
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string tree_of(std::string_view text) {
    marrow::TokenList tokens = marrow::tokenize(text);
    return marrow::ast::debug_text(marrow::parse_program(tokens, /*debug=*/false));
}

int check_and_format(std::string_view text) {
    if (!marrow::is_valid_utf8(text))
        return 0;
    for (const marrow::CheckFinding& f : marrow::check_findings(text))
        if (f.offset > text.size() || f.line == 0 || f.column == 0 || f.message.empty())
            std::abort();
    marrow::Formatted once = marrow::format_source(text);
    if (!once.text)
        return 0;
    if (tree_of(*once.text) != tree_of(text))
        std::abort();
    marrow::Formatted twice = marrow::format_source(*once.text);
    if (!twice.text || *twice.text != *once.text)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    return marrow::run_on_large_stack(std::size_t{1} << 30,
                                      [text] { return check_and_format(text); });
}
