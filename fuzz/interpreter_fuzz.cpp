// Fuzz target for the interpreter core: any valid UTF-8 text is lexed, parsed and run with the
// files, http and sdl2 modules and standard input switched off, under a step budget. Run with
// -close_fd_mask=3: scripts print a lot.
#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "parser/parser.hpp"
#include "support/large_stack.hpp"
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::uint64_t step_budget = 20000;
// Enough for the deepest recursion the budget allows; the interpreter's own stack check stops
// calls before the end of it.
constexpr std::size_t fuzz_stack_bytes = std::size_t{1} << 30;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!marrow::is_valid_utf8(text))
        return 0;
    marrow::set_console_input_enabled(false);
    return marrow::run_on_large_stack(fuzz_stack_bytes, [text] {
        marrow::TokenList tokens = marrow::tokenize(text);
        marrow::ast::Program program = marrow::parse_program(tokens, false);
        marrow::InterpreterOptions options;
        options.modules = marrow::builtin_modules();
        options.files = false;
        options.http = false;
        options.sdl2 = false;
        options.step_budget = step_budget;
        marrow::Interpreter interpreter(options);
        interpreter.run_program(program);
        return 0;
    });
}
