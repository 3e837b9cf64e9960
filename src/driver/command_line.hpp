// The command line: what the process is asked to do. Reading it is pure and prints nothing; the
// driver acts on the result.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marrow {

// How much a script run reports on standard error. Ordered: Extra includes everything of Debug.
enum class DebugLevel { Off, Debug, Extra };

namespace command {
struct Help {
    bool operator==(const Help&) const = default;
};
struct Version {
    bool operator==(const Version&) const = default;
};
struct Repl {
    bool locations = false;       // --locations: error lines say where
    std::size_t memory_limit = 0; // --memory-limit=SIZE in bytes; 0 when not given
    bool operator==(const Repl&) const = default;
};
struct Run {
    std::string file;
    DebugLevel level = DebugLevel::Off;
    bool locations = false;       // --locations: error lines say where
    std::size_t memory_limit = 0; // --memory-limit=SIZE in bytes; 0 when not given
    bool watch = false; // --watch: run again whenever the script or a module it uses changes
    std::vector<std::string> script_args = {}; // after `--`: the script's own, read by args()
    bool operator==(const Run&) const = default;
};
struct Build {
    std::string file;
    std::string output;
    bool operator==(const Build&) const = default;
};
struct Install {
    std::string name;
    bool operator==(const Install&) const = default;
};
struct Upgrade {
    std::string name;
    bool operator==(const Upgrade&) const = default;
};
struct Uninstall {
    std::string name;
    bool operator==(const Uninstall&) const = default;
};
struct Modules {
    bool operator==(const Modules&) const = default;
};
// Lex and parse the files, run nothing, and report every place the front end recovered from.
struct Check {
    std::vector<std::string> files;
    bool strict = false; // --strict: warnings fail the check too
    bool operator==(const Check&) const = default;
};
// Rewrite the files in the canonical layout, or with check only list those that would change.
struct Format {
    std::vector<std::string> files;
    bool check = false;
    bool operator==(const Format&) const = default;
};
// Serve the language server protocol on standard input and output.
struct Lsp {
    bool operator==(const Lsp&) const = default;
};
// Run the test functions of the *_test.mw files found at the paths (the current folder when none).
struct Test {
    std::vector<std::string> paths;
    bool operator==(const Test&) const = default;
};
} // namespace command

using Command =
    std::variant<command::Help, command::Version, command::Repl, command::Run, command::Build,
                 command::Install, command::Upgrade, command::Uninstall, command::Modules,
                 command::Check, command::Format, command::Lsp, command::Test>;

// A command, or the message of a command-line error ("build requires a file path").
struct CommandLineError {
    std::string message;
    bool operator==(const CommandLineError&) const = default;
};
using ParsedCommandLine = std::variant<Command, CommandLineError>;

// Reads the process arguments after the program name. Unknown options are ignored; only a
// command word without its argument is an error.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

// The message for a memory limit that is not a size ("Invalid memory limit 'x': ...").
std::string invalid_memory_limit_message(std::string_view text);

} // namespace marrow
