#include "driver/driver.hpp"

#include "driver/check.hpp"
#include "driver/command_line.hpp"
#include "driver/console.hpp"
#include "driver/run_pipeline.hpp"
#include "repl/repl.hpp"
#include "support/output.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace marrow {

namespace {

// The last component of a path; trailing slashes and "." components do not count ("a/." names
// a). Empty when the path has no file name ("/", ".").
std::string_view file_name(std::string_view path) {
    while (true) {
        while (path.ends_with('/'))
            path.remove_suffix(1);
        std::size_t slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last != ".")
            return last;
        if (slash == std::string_view::npos)
            return {};
        path = path.substr(0, slash);
    }
}

// Only .mw scripts run: the text after the name's last dot, where that dot is not the name's
// first character, must be exactly "mw". So ".mw" and "x.MW" are refused and "a.b.mw" runs.
bool has_script_extension(std::string_view path) {
    std::string_view name = file_name(path);
    if (name.empty() || name == "..")
        return false;
    std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "mw";
}

int run_file(const command::Run& run) {
    if (!has_script_extension(run.file))
        exit_with_error("Only .mw files are allowed.");
    TextFile file = read_text_file(run.file);
    if (!file.text)
        exit_with_error(fmt::format("Failed to read the file: {}", file.error));
    run_script(*file.text, run.level);
    return 0;
}

[[noreturn]] void not_available(std::string_view word) {
    exit_with_error(fmt::format("'{}' is not available yet", word));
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
        int operator()(const command::Repl&) const {
            repl();
            return 0;
        }
        int operator()(const command::Run& run) const { return run_file(run); }
        int operator()(const command::Build&) const { not_available("build"); }
        int operator()(const command::Install&) const { not_available("install"); }
        int operator()(const command::Upgrade&) const { not_available("upgrade"); }
        int operator()(const command::Uninstall&) const { not_available("uninstall"); }
        int operator()(const command::Modules&) const { not_available("modules"); }
        int operator()(const command::Check& check) const { return check_files(check.files); }
    };
    return std::visit(Visitor{}, command);
}

} // namespace

int driver_main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = parse_command_line(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed))
        exit_with_error(error->message);
    return dispatch(std::get<Command>(parsed));
}

} // namespace marrow
