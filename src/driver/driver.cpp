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
#include "support/output.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace marrow {

namespace {

int run_file(const command::Run& run) {
    if (!has_script_extension(run.file))
        exit_with_error("Only .mw files are allowed.");
    if (run.watch)
        return watch_script(run);
    TextFile file = read_text_file(run.file);
    if (!file.text)
        exit_with_error(fmt::format("Failed to read the file: {}", file.error));
    return run_script(*file.text, run.level,
                      run.locations ? std::optional<std::string>(run.file) : std::nullopt);
}

// A module command's error message ends the process.
int finish(const std::optional<std::string>& error) {
    if (error)
        exit_with_error(*error);
    return 0;
}

int dispatch(const Command& command) {
    struct Visitor {
        int operator()(const command::Help&) const {
            write_out(help_text());
            return 0;
        }
        int operator()(const command::Version&) const {
            write_out(version_text());
            return 0;
        }
        int operator()(const command::Repl& options) const {
            repl(options.locations);
            return 0;
        }
        int operator()(const command::Run& run) const { return run_file(run); }
        int operator()(const command::Build& b) const {
            build(b.file, b.output);
            return 0;
        }
        int operator()(const command::Install& i) const { return finish(install(i.name)); }
        int operator()(const command::Upgrade& u) const { return finish(upgrade(u.name)); }
        int operator()(const command::Uninstall& u) const { return finish(uninstall(u.name)); }
        int operator()(const command::Modules&) const { return finish(list_modules()); }
        int operator()(const command::Test& t) const { return run_tests(t.paths); }
        int operator()(const command::Lsp&) const { return run_language_server(0, 1); }
        int operator()(const command::Format& f) const {
            return finish(format_files(f.files, f.check));
        }
        int operator()(const command::Check& check) const {
            return check_files(check.files, check.strict);
        }
    };
    return std::visit(Visitor{}, command);
}

} // namespace

int driver_main(int argc, char** argv) {
    // A standalone executable runs its script whatever its command line says.
    if (std::optional<std::string> script = find_embedded_script())
        return run_script(*script, DebugLevel::Off);
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = parse_command_line(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed))
        exit_with_error(error->message);
    return dispatch(std::get<Command>(parsed));
}

} // namespace marrow
