/*
 * Formats coloured terminal messages for the tool commands and holds the fixed help and version
 * texts. A progress report is one line written twice: progress_start leaves it without a line
 * break, then progress_done or progress_failed goes back to its start with "\r" and writes the
 * outcome over it. Anything printed between the two calls lands on the open line.
 */
#include "driver/console.hpp"

#include "support/output.hpp"

#include <fmt/format.h>

namespace marrow {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

// Descriptions start in the 34th column.
constexpr std::string_view help =
    "Marrow - A performant programming language\n"
    "\n"
    "USAGE:\n"
    "    marrow [COMMAND] [OPTIONS] [FILE]\n"
    "\n"
    "COMMANDS:\n"
    "    build <FILE> [OUTPUT]        Bundle a .mw file into a binary\n"
    "    install <MODULE>             Install a module from the registry\n"
    "    uninstall <MODULE>           Uninstall an installed module\n"
    "    modules                      List installed modules\n"
    "\n"
    "OPTIONS:\n"
    "    -h                           Print this help message\n"
    "    -v                           Print the version\n"
    "    -d                           Enable debug output during execution\n"
    "    -D                           Enable extra debug output during runtime\n"
    "\n"
    "ARGS:\n"
    "    FILE                         Path to a .mw file to execute\n"
    "\n"
    "EXAMPLES:\n"
    "    marrow                       Start the interactive REPL\n"
    "    marrow script.mw             Run a Marrow script\n"
    "    marrow script.mw -d          Run with debug output\n"
    "    marrow build game.mw         Create a standalone binary (game)\n"
    "    marrow build game.mw myapp   Create a binary named 'myapp'\n"
    "    marrow install math          Install the math module\n"
    "    marrow modules               List all installed modules\n";

// "\r" erases nothing, so the ending has to cover the opening text. " in progress" adds 12
// characters to the label and the shortest ending, " done (0.00s)", adds 13, which is enough as
// long as both calls get the same label.
void progress_end(std::string_view colour, std::string_view label, std::string_view outcome,
                  double seconds) {
    write_out(fmt::format("\r{}{} {} ({:.2f}s){}\n", colour, label, outcome, seconds, reset));
}

} // namespace

void write_error_line(std::string_view message) {
    write_err(fmt::format("{}Error: {}{}\n", red, message, reset));
}

void progress_start(std::string_view label) {
    write_out(fmt::format("\r{}{} in progress{}", yellow, label, reset));
    // With no line break to end it, the text could otherwise sit in the output buffer until the
    // work it announces is over.
    flush_out();
}

void progress_done(std::string_view label, double seconds) {
    progress_end(green, label, "done", seconds);
}

void progress_failed(std::string_view label, double seconds) {
    progress_end(red, label, "failed", seconds);
}

std::string_view help_text() {
    return help;
}

std::string_view version_text() {
    return "Marrow version 1.1.1\n";
}

} // namespace marrow
