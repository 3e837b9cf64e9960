#include "driver/run_pipeline.hpp"

#include "driver/console.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "modules/sdl2/graphics_context.hpp"
#include "parser/parser.hpp"
#include "parser/source_map.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <pthread.h>

namespace marrow {

namespace {

constexpr std::string_view prefix = "\x1b[33m[\x1b[93mMARROW\x1b[33m]\x1b[0m ";
constexpr std::string_view separator = "─────────────────────────────────"; // U+2500 33 times

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void driver_line(std::string_view text) {
    write_err(fmt::format("{}{}\n", prefix, text));
}

volatile std::sig_atomic_t script_interrupted = 0;
pthread_t script_thread;

// The first Ctrl-C asks the script to stop at its next statement, loop turn or call, so that the
// driver can write out what it printed; a second one ends the process as SIGINT normally would,
// for a builtin that blocks and never looks.
void on_sigint(int) {
    // The script runs on a thread of its own; a blocked call there must see the signal.
    if (pthread_equal(pthread_self(), script_thread) == 0) {
        pthread_kill(script_thread, SIGINT);
        return;
    }
    if (script_interrupted != 0) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    script_interrupted = 1;
    request_interrupt();
}

// Ctrl-C handling for the life of one script run.
class CtrlC {
  public:
    CtrlC() {
        script_interrupted = 0;
        script_thread = pthread_self();
        struct sigaction action {};
        action.sa_handler = on_sigint;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a read by input() returns instead of waiting on
        sigaction(SIGINT, &action, &saved_);
    }
    ~CtrlC() { sigaction(SIGINT, &saved_, nullptr); }
    CtrlC(const CtrlC&) = delete;
    CtrlC& operator=(const CtrlC&) = delete;

    bool interrupted() const { return script_interrupted != 0; }

  private:
    struct sigaction saved_ {};
};

} // namespace

int run_script(std::string_view source_text, DebugLevel level,
               std::optional<std::string> locations_name, std::unique_ptr<ModuleState>* kept) {
    CtrlC ctrl_c;
    const bool debug = level >= DebugLevel::Debug;
    const bool extra = level == DebugLevel::Extra;
    if (debug) {
        driver_line(separator);
        driver_line("Starting Marrow interpreter...");
    }

    Clock::time_point start = Clock::now();
    const TokenList tokens = tokenize(source_text);
    const double tokenize_ms = milliseconds_since(start);
    if (debug)
        driver_line(fmt::format("Tokenization completed in {:.3f}ms ({} tokens)", tokenize_ms,
                                tokens.size()));

    start = Clock::now();
    if (extra)
        write_err("[DEBUG] Starting parser with verbose logging...\n");
    const ast::Program statements =
        locations_name ? parse_program(tokens, /* debug= */ extra,
                                       std::make_shared<SourceMap>(std::move(*locations_name),
                                                                   std::string(source_text)))
                       : parse_program(tokens, /* debug= */ extra);
    const double parse_ms = milliseconds_since(start);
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
    start = Clock::now();
    {
        InterpreterOptions options;
        options.modules = builtin_modules();
        options.locations = statements.tree() && statements.tree()->source;
        Interpreter interp(options);
        if (kept != nullptr)
            interp.builtin_context().graphics = std::move(*kept);
        set_runtime_debug(extra);
        interp.run_program(statements);
        if (kept != nullptr) {
            std::unique_ptr<ModuleState>& graphics = interp.builtin_context().graphics;
            auto* state = dynamic_cast<GraphicsContext*>(graphics.get());
            if (state != nullptr && state->is_open)
                *kept = std::move(graphics);
        }
    }
    const double execute_ms = milliseconds_since(start);
    if (ctrl_c.interrupted())
        return 130; // 128 + SIGINT, as for a process that SIGINT ended; no summary

    if (debug) {
        driver_line(separator);
        driver_line(fmt::format("Tokenization : {:.3f}ms", tokenize_ms));
        driver_line(fmt::format("Parsing      : {:.3f}ms", parse_ms));
        driver_line(fmt::format("Execution    : {:.3f}ms", execute_ms));
        driver_line(separator);
    }
    return 0;
}

} // namespace marrow
