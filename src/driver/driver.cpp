/*
 * Takes the process from its arguments to an exit status. driver_main sets the memory budget, runs
 * the embedded script if the executable carries one, and otherwise parses the arguments and hands
 * the command to dispatch. Each command comes back as an Outcome, and a Failure in it is printed
 * in its own style at the end of driver_main. The budget comes first because a later
 * --memory-limit replaces it.
 */
#include "driver/driver.hpp"

#include "driver/check.hpp"
#include "driver/command_line.hpp"
#include "driver/console.hpp"
#include "driver/formatter.hpp"
#include "driver/package_manager.hpp"
#include "driver/run_pipeline.hpp"
#include "driver/script_path.hpp"
#include "driver/standalone.hpp"
#include "driver/test_runner.hpp"
#include "driver/watch.hpp"
#include "lsp/server.hpp"
#include "repl/repl.hpp"
#include "support/memory_budget.hpp"
#include "support/output.hpp"
#include "support/text_file.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace marrow {

namespace {

// How a command ends: its exit status, or the message of its failure and how to show it. Only
// driver_main turns a failure into the error line and status 1.
struct Failure {
    enum class Style { Red, Plain, Report };
    std::string text;
    Style style = Style::Red; // Red: the red "Error: " line; Plain: uncoloured; Report: as it is
};
using Outcome = std::variant<int, Failure>;

// Adapts functions that return an error message or nothing: nullopt becomes status 0, a message
// becomes a Failure in the given style.
Outcome from(std::optional<std::string> error, Failure::Style style = Failure::Style::Red) {
    if (error)
        return Failure{std::move(*error), style};
    return 0;
}

// The budget is MARROW_MEMORY_LIMIT when it is set, else the default; the message when the
// variable holds no size.
std::optional<std::string> set_budget_from_environment() {
    const char* text = std::getenv("MARROW_MEMORY_LIMIT");
    // An empty variable counts as unset and gives the default, not the invalid size message.
    if (text == nullptr || *text == '\0') {
        set_memory_budget(default_memory_budget());
        return std::nullopt;
    }
    const std::optional<std::size_t> bytes = parse_memory_size(text);
    if (!bytes)
        return invalid_memory_limit_message(text);
    set_memory_budget(*bytes);
    return std::nullopt;
}

Outcome run_file(const command::Run& run) {
    // 0 means the option was not given, so the budget from the environment stays. Any other value
    // wins over the environment because it is set later.
    if (run.memory_limit != 0)
        set_memory_budget(run.memory_limit);
    // Tested before the file is read, so a wrong extension gets this message even when no such
    // file exists.
    if (!has_script_extension(run.file))
        return Failure{"Only .mw files are allowed."};
    TextFile file = read_text_file(run.file);
    if (!file.text)
        return Failure{fmt::format("Failed to read the file: {}", file.error)};
    // The watch receives the command, not the text just read. For it, the read above only reports
    // an unreadable file before watching starts.
    if (run.watch)
        return watch_script(run);
    // The path is passed for error locations only with --locations, while ScriptSetting carries it
    // either way.
    return run_script(*file.text, run.level,
                      run.locations ? std::optional<std::string>(run.file) : std::nullopt,
                      ScriptSetting{run.script_args, run.file});
}

// std::visit needs an overload for every alternative of Command, so a command added to the variant
// without one here does not compile. All overloads name Outcome as their return type because
// std::visit requires them to agree.
Outcome dispatch(const Command& command) {
    struct Visitor {
        Outcome operator()(const command::Help&) const {
            write_out(help_text());
            return 0;
        }
        Outcome operator()(const command::Version&) const {
            write_out(version_text());
            return 0;
        }
        Outcome operator()(const command::Repl& options) const {
            if (options.memory_limit != 0)
                set_memory_budget(options.memory_limit);
            return repl(options.locations);
        }
        Outcome operator()(const command::Run& run) const { return run_file(run); }
        Outcome operator()(const command::Build& b) const {
            return from(build(b.file, b.output), Failure::Style::Plain);
        }
        Outcome operator()(const command::Install& i) const { return from(install(i.name)); }
        Outcome operator()(const command::Upgrade& u) const { return from(upgrade(u.name)); }
        Outcome operator()(const command::Uninstall& u) const { return from(uninstall(u.name)); }
        Outcome operator()(const command::Modules&) const { return from(list_modules()); }
        Outcome operator()(const command::Check& check) const {
            return from(check_files(check.files, check.strict), Failure::Style::Report);
        }
        Outcome operator()(const command::Format& f) const {
            return from(format_files(f.files, f.check));
        }
        // The numbers are the descriptors of standard input and standard output.
        Outcome operator()(const command::Lsp&) const { return run_language_server(0, 1); }
        Outcome operator()(const command::Test& t) const { return run_tests(t.paths); }
    };
    return std::visit(Visitor{}, command);
}

} // namespace

int driver_main(int argc, char** argv) {
    // Runs ahead of everything else so that the budget also holds for an embedded script. A
    // malformed variable therefore stops every command with status 1, even -h.
    if (std::optional<std::string> error = set_budget_from_environment()) {
        write_error_line(*error);
        return 1;
    }
    // A standalone executable runs its script whatever its command line says.
    if (std::optional<std::string> script = find_embedded_script())
        return run_script(
            *script, DebugLevel::Off, std::nullopt,
            ScriptSetting{std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), ""});
    // Skips the program name. With argc 0 both ends are argv and the list is empty, where a fixed
    // + 1 would put the start behind the end.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = parse_command_line(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        write_error_line(error->message);
        return 1;
    }
    Outcome outcome = dispatch(std::get<Command>(parsed));
    // A status is returned as it is, so a command that ends with a nonzero status gets no error
    // line from here.
    if (const int* status = std::get_if<int>(&outcome))
        return *status;
    const Failure& failure = std::get<Failure>(outcome);
    switch (failure.style) {
    case Failure::Style::Red:
        write_error_line(failure.text);
        break;
    case Failure::Style::Plain:
        write_err(fmt::format("Error: {}\n", failure.text));
        break;
    case Failure::Style::Report:
        write_err(failure.text);
        break;
    }
    return 1;
}

} // namespace marrow
