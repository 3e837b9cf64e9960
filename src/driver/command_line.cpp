#include "driver/command_line.hpp"

#include "support/memory_budget.hpp"

#include <algorithm>
#include <optional>

namespace marrow {

namespace {

bool is_option(std::string_view arg) {
    return arg.starts_with('-');
}

constexpr std::string_view memory_limit_prefix = "--memory-limit=";

// build <file> [output]: the output defaults to the file's text before its first dot, so
// dir/game.old.mw builds dir/game.
ParsedCommandLine parse_build(std::span<const std::string_view> rest) {
    if (rest.empty())
        return CommandLineError{"build requires a file path"};
    std::string_view file = rest[0];
    std::string_view output = rest.size() > 1 ? rest[1] : file.substr(0, file.find('.'));
    return Command{command::Build{std::string(file), std::string(output)}};
}

// install, upgrade and uninstall take one module name; later arguments are ignored.
template <class ModuleCommand>
ParsedCommandLine parse_module_command(std::string_view word,
                                       std::span<const std::string_view> rest) {
    if (rest.empty())
        return CommandLineError{std::string(word) + " requires a module name"};
    return Command{ModuleCommand{std::string(rest[0])}};
}

// check [--strict] <file>...: every other argument is a file, whatever it looks like.
ParsedCommandLine parse_check(std::span<const std::string_view> rest) {
    command::Check check;
    for (std::string_view arg : rest) {
        if (arg == "--strict")
            check.strict = true;
        else
            check.files.emplace_back(arg);
    }
    if (check.files.empty())
        return CommandLineError{"check requires a file path"};
    return Command{std::move(check)};
}

// fmt [--check] <file>...
ParsedCommandLine parse_format(std::span<const std::string_view> rest) {
    command::Format format;
    for (std::string_view arg : rest) {
        if (arg == "--check")
            format.check = true;
        else
            format.files.emplace_back(arg);
    }
    if (format.files.empty())
        return CommandLineError{"fmt requires a file path"};
    return Command{std::move(format)};
}

} // namespace

std::string invalid_memory_limit_message(std::string_view text) {
    return "Invalid memory limit '" + std::string(text) + "': use a size such as 512M";
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
    if (args.empty())
        return Command{command::Repl{}};

    // The first argument decides alone whether this is a tool command; after a command word
    // nothing is read as an option.
    std::string_view first = args[0];
    std::span<const std::string_view> rest = args.subspan(1);
    if (first == "-h")
        return Command{command::Help{}};
    if (first == "-v")
        return Command{command::Version{}};
    if (first == "list" || first == "modules" || first == "list-modules")
        return Command{command::Modules{}};
    if (first == "build")
        return parse_build(rest);
    if (first == "check")
        return parse_check(rest);
    if (first == "fmt")
        return parse_format(rest);
    if (first == "lsp")
        return Command{command::Lsp{}};
    if (first == "test")
        return Command{command::Test{std::vector<std::string>(rest.begin(), rest.end())}};
    if (first == "install")
        return parse_module_command<command::Install>(first, rest);
    if (first == "upgrade")
        return parse_module_command<command::Upgrade>(first, rest);
    if (first == "uninstall")
        return parse_module_command<command::Uninstall>(first, rest);

    DebugLevel level = DebugLevel::Off;
    bool locations = false;
    bool watch = false;
    std::size_t memory_limit = 0;
    std::string_view file;
    std::vector<std::string> script_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Once the file is named, `--` ends the options: the rest is the script's.
        if (i > 0 && arg == "--" && !file.empty()) {
            script_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (i > 0 && arg == "-h")
            return Command{command::Help{}};
        if (i > 0 && arg == "-v")
            return Command{command::Version{}};
        if (arg == "-d")
            level = std::max(level, DebugLevel::Debug);
        else if (arg == "-D")
            level = DebugLevel::Extra;
        else if (arg == "--locations")
            locations = true;
        else if (arg == "--watch")
            watch = true;
        else if (arg.starts_with(memory_limit_prefix)) {
            const std::string_view size = arg.substr(memory_limit_prefix.size());
            const std::optional<std::size_t> bytes = parse_memory_size(size);
            if (!bytes)
                return CommandLineError{invalid_memory_limit_message(size)};
            memory_limit = *bytes;
        } else if (file.empty() && !is_option(arg))
            file = arg; // the empty text too: a later argument may still name the file
    }

    if (file.empty())
        return Command{command::Repl{locations, memory_limit}};
    return Command{command::Run{std::string(file), level, locations, memory_limit, watch,
                                std::move(script_args)}};
}

} // namespace marrow
