/*
 * Carries one script's text through tokenizing, parsing and execution, and turns the outcome into
 * a process exit status. Each stage hands its result to the next through locals that outlive the
 * interpreter. The interpreter lives in an inner block, so it is destroyed before the execution
 * time is taken and Ctrl-C is checked. Text that nests too deeply leaves with status 1 before an
 * interpreter exists.
 */
#include "driver/run_pipeline.hpp"

#include "driver/console.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "modules/sdl2/graphics_context.hpp"
#include "parser/parser.hpp"
#include "parser/source_map.hpp"
#include "support/ctrl_c.hpp"
#include "support/output.hpp"
#include "support/stopwatch.hpp"

#include <fmt/format.h>

namespace marrow {

namespace {

constexpr std::string_view prefix = "\x1b[33m[\x1b[93mMARROW\x1b[33m]\x1b[0m ";
constexpr std::string_view separator = "─────────────────────────────────"; // U+2500 33 times

// Standard error keeps these lines out of a script's redirected output.
void driver_line(std::string_view text) {
    write_err(fmt::format("{}{}\n", prefix, text));
}

} // namespace

int run_script(std::string_view source_text, DebugLevel level,
               std::optional<std::string> locations_name, const ScriptSetting& setting,
               std::unique_ptr<ModuleState>* kept) {
    // Declared outside the interpreter's block so that interrupted() can still be asked after the
    // teardown.
    CtrlC ctrl_c;
    ctrl_c.start_run();
    // Relies on the order of the enumerators: Extra must rank above Debug to print the stage lines
    // as well.
    const bool debug = level >= DebugLevel::Debug;
    const bool extra = level == DebugLevel::Extra;
    if (debug) {
        driver_line(separator);
        driver_line("Starting Marrow interpreter...");
    }

    Stopwatch stage;
    const TokenList tokens = tokenize(source_text);
    const double tokenize_ms = stage.milliseconds();
    if (debug)
        driver_line(fmt::format("Tokenization completed in {:.3f}ms ({} tokens)", tokenize_ms,
                                tokens.size()));

    stage.restart();
    if (extra)
        write_err("[DEBUG] Starting parser with verbose logging...\n");
    // The source map gets its own copy of the text. Moving the name out leaves locations_name
    // engaged but with an unspecified string, so it must not be read below.
    const ast::Program statements =
        locations_name ? parse_program(tokens, /* debug= */ extra,
                                       std::make_shared<SourceMap>(std::move(*locations_name),
                                                                   std::string(source_text)))
                       : parse_program(tokens, /* debug= */ extra);
    const double parse_ms = stage.milliseconds();
    if (debug)
        driver_line(fmt::format("Parsing completed in {:.3f}ms ({} statements)", parse_ms,
                                statements.size()));
    // Text past the nesting limit was not parsed as written: running the rest would run
    // something other than the script.
    if (std::optional<std::size_t> at = statements.too_deep_at()) {
        write_error_line(too_deep_message(source_text, *at));
        return 1;
    }
    if (debug) {
        driver_line("Starting execution...");
        driver_line(separator);
    }

    // The interpreter's teardown (closing a window, freeing every value) is part of execution.
    stage.restart();
    // Outlives the interpreter it is read from; it stays empty unless the script ended by exit().
    std::optional<int> exit_status;
    {
        InterpreterOptions options;
        options.modules = builtin_modules();
        options.locations = statements.tree() && statements.tree()->source;
        Interpreter interp(options);
        interp.set_script_arguments(setting.arguments);
        interp.set_script_path(setting.path);
        // The move leaves *kept null, so a window that is closed during this run is not handed to
        // the next one.
        if (kept != nullptr)
            interp.builtin_context().graphics = std::move(*kept);
        set_runtime_debug(extra);
        interp.run_program(statements);
        exit_status = interp.exit_status();
        if (kept != nullptr) {
            std::unique_ptr<ModuleState>& graphics = interp.builtin_context().graphics;
            // A null pointer or another kind of state gives null here, and then the state dies
            // with the interpreter.
            auto* state = dynamic_cast<GraphicsContext*>(graphics.get());
            if (state != nullptr && state->is_open)
                *kept = std::move(graphics);
        }
    }
    const double execute_ms = stage.milliseconds();
    // Comes before the exit status, so an interrupted run gives 130 even if exit() had set another
    // value.
    if (ctrl_c.interrupted())
        return 130; // 128 + SIGINT, as for a process that SIGINT ended; no summary

    if (debug) {
        driver_line(separator);
        driver_line(fmt::format("Tokenization : {:.3f}ms", tokenize_ms));
        driver_line(fmt::format("Parsing      : {:.3f}ms", parse_ms));
        driver_line(fmt::format("Execution    : {:.3f}ms", execute_ms));
        driver_line(separator);
    }
    return exit_status.value_or(0);
}

} // namespace marrow
