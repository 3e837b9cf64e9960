// command_line_test.cpp: what parse_command_line makes of argument lists. One table, one loop.
#include "driver/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrow {
namespace {

using namespace command;

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a level is added. The "?" after the switch serves values outside the enumerators.
std::string_view level_name(DebugLevel level) {
    switch (level) {
    case DebugLevel::Off:
        return "Off";
    case DebugLevel::Debug:
        return "Debug";
    case DebugLevel::Extra:
        return "Extra";
    }
    return "?";
}

// One readable line per result, so a failure shows both sides.
std::string describe(const ParsedCommandLine& parsed) {
    // The result is a variant of an error or a Command, and Command is a variant again. The error
    // is taken out first; get_if answers null when the result holds no error, and then the Command
    // is visited below.
    if (const auto* error = std::get_if<CommandLineError>(&parsed))
        return "error: " + error->message;
    // One overload for each kind of command and no catch-all, so a new kind normally fails to
    // compile until it is described here. The tests compare nothing but these texts: a field left
    // out of its overload is a field no row checks.
    struct Visitor {
        std::string operator()(const Help&) const { return "Help"; }
        std::string operator()(const Version&) const { return "Version"; }
        // A Repl row shows no debug level, which is why "-D" without a file can be expected as a
        // plain Repl.
        std::string operator()(const Repl& r) const {
            return std::string(r.locations ? "Repl(locations)" : "Repl") + memory(r.memory_limit);
        }
        std::string operator()(const Run& r) const {
            // Each argument gets its own brackets, so an empty one shows as " []" and an argument
            // with a space in it cannot pass for two.
            std::string script_args;
            for (const std::string& arg : r.script_args)
                script_args += " [" + arg + "]";
            // Fields at their default add nothing. A run of x.mw with -d and a limit of 64k reads:
            // Run("x.mw", Debug) memory 65536.
            return "Run(\"" + r.file + "\", " + std::string(level_name(r.level)) +
                   (r.locations ? ", locations" : "") + (r.watch ? ", watch" : "") + ")" +
                   memory(r.memory_limit) + script_args;
        }
        // Zero stands for no limit and prints nothing, so a limit of zero and an absent one look
        // alike in a comparison. Others print in bytes: 512M becomes 536870912.
        static std::string memory(std::size_t bytes) {
            return bytes == 0 ? "" : " memory " + std::to_string(bytes);
        }
        // The quotes make an empty output name visible.
        std::string operator()(const Build& b) const {
            return "Build(\"" + b.file + "\", \"" + b.output + "\")";
        }
        std::string operator()(const Install& i) const { return "Install(\"" + i.name + "\")"; }
        std::string operator()(const Upgrade& u) const { return "Upgrade(\"" + u.name + "\")"; }
        std::string operator()(const Uninstall& u) const { return "Uninstall(\"" + u.name + "\")"; }
        std::string operator()(const Modules&) const { return "Modules"; }
        // Every file is quoted and followed by a space, so the list cannot run together. Without
        // strict this leaves a space before the closing bracket, which does no harm because both
        // sides are built the same way.
        std::string operator()(const Check& c) const {
            std::string out = "Check(";
            for (const std::string& file : c.files)
                out += "\"" + file + "\" ";
            return out + (c.strict ? "strict)" : ")");
        }
        std::string operator()(const Lsp&) const { return "Lsp"; }
        // An empty path list gives "Test()", which is what the row for a lone "test" expects.
        std::string operator()(const Test& t) const {
            std::string out = "Test(";
            for (const std::string& path : t.paths)
                out += "\"" + path + "\" ";
            return out + ")";
        }
        std::string operator()(const Format& f) const {
            std::string out = "Format(";
            for (const std::string& file : f.files)
                out += "\"" + file + "\" ";
            return out + (f.check ? "check)" : ")");
        }
    };
    // std::get would throw if the result held an error, but that case has returned above.
    return std::visit(Visitor{}, std::get<Command>(parsed));
}

struct CommandLineCase {
    const char* why;
    // The arguments without the program's name: the first element is already the command word,
    // option or file.
    std::vector<std::string_view> args;
    // Either a Command or an error; the helpers below build the two commonest forms.
    ParsedCommandLine expected;
};

// Covers rows that set only the file and the level. The others spell out Run by position: file,
// level, locations, memory limit in bytes, watch, script arguments. Reordering those members would
// silently change what such rows mean wherever the types still convert.
ParsedCommandLine run(std::string file, DebugLevel level = DebugLevel::Off) {
    return Command{Run{std::move(file), level}};
}
// The message is compared word for word, so a change of wording in the parser has to be made in
// the table too.
ParsedCommandLine error(std::string message) {
    return CommandLineError{std::move(message)};
}

const DebugLevel debug = DebugLevel::Debug;
const DebugLevel extra = DebugLevel::Extra;

// Position decides most rows. A command word counts only as the first argument, and after "build"
// even "-d" or "-h" is an ordinary argument. "--" starts the script's arguments only once a file
// is known, and a second "--" is passed on to the script. Of several memory limits the last one
// holds: 1G and then 64k gives 64 << 10 = 65536. The default output of build ends before the first
// dot, so dir/game.old.mw gives dir/game.
const CommandLineCase cases[] = {
    {"no arguments start the REPL", {}, Command{Repl{}}},
    {"-d alone has no file", {"-d"}, Command{Repl{}}},
    {"an unknown option alone is ignored", {"--help"}, Command{Repl{}}},
    {"an empty file name is no file", {""}, Command{Repl{}}},
    {"a plain file", {"x.mw"}, run("x.mw")},
    {"the file is not checked here", {"notes.txt"}, run("notes.txt")},
    {"-d after the file", {"x.mw", "-d"}, run("x.mw", debug)},
    {"-d before the file", {"-d", "x.mw"}, run("x.mw", debug)},
    {"-D before the file", {"-D", "x.mw"}, run("x.mw", extra)},
    {"-D after the file", {"x.mw", "-D"}, run("x.mw", extra)},
    {"-d cannot lower -D", {"-D", "x.mw", "-d"}, run("x.mw", extra)},
    {"-D raises -d", {"-d", "-D", "x.mw"}, run("x.mw", extra)},
    {"unknown options are ignored", {"--fast", "x.mw", "-q"}, run("x.mw")},
    {"-h after the file wins", {"x.mw", "-h"}, Command{Help{}}},
    {"-v after the file wins", {"x.mw", "-v"}, Command{Version{}}},
    {"-h first ignores the rest", {"-h", "x.mw"}, Command{Help{}}},
    {"-v first ignores the rest", {"-v", "-h"}, Command{Version{}}},
    {"-h after -d", {"-d", "-h"}, Command{Help{}}},
    {"the first of two files runs", {"a.mw", "b.mw"}, run("a.mw")},
    {"an empty file is replaced", {"", "b.mw"}, run("b.mw")},
    {"an empty later argument names no file", {"-d", ""}, Command{Repl{}}},
    {"a command word after the file is a file", {"x.mw", "build"}, run("x.mw")},
    {"the level is dropped without a file", {"-D", "--x"}, Command{Repl{}}},
    {"modules", {"modules"}, Command{Modules{}}},
    {"list is an alias", {"list"}, Command{Modules{}}},
    {"list-modules is an alias, further arguments ignored",
     {"list-modules", "x"},
     Command{Modules{}}},
    {"build needs a file", {"build"}, error("build requires a file path")},
    {"build names the output after the file",
     {"build", "game.mw"},
     Command{Build{"game.mw", "game"}}},
    {"the output stops at the first dot",
     {"build", "dir/game.old.mw"},
     Command{Build{"dir/game.old.mw", "dir/game"}}},
    {"a file without a dot is its own output", {"build", "game"}, Command{Build{"game", "game"}}},
    {"an explicit output; a fourth argument is ignored",
     {"build", "game.mw", "app", "more"},
     Command{Build{"game.mw", "app"}}},
    {"no options after a command word",
     {"build", "game.mw", "-d"},
     Command{Build{"game.mw", "-d"}}},
    {"-h after a command word is no option", {"build", "-h"}, Command{Build{"-h", "-h"}}},
    {"install needs a name", {"install"}, error("install requires a module name")},
    {"upgrade needs a name", {"upgrade"}, error("upgrade requires a module name")},
    {"uninstall needs a name", {"uninstall"}, error("uninstall requires a module name")},
    {"install", {"install", "alice/math", "extra"}, Command{Install{"alice/math"}}},
    {"upgrade", {"upgrade", "alice.math"}, Command{Upgrade{"alice.math"}}},
    {"uninstall", {"uninstall", "alice/math"}, Command{Uninstall{"alice/math"}}},
    {"command words are exact", {"Build", "x.mw"}, run("Build")},
    {"check needs a file", {"check"}, error("check requires a file path")},
    {"--locations before the file",
     {"--locations", "x.mw", "-d"},
     Command{Run{"x.mw", DebugLevel::Debug, true}}},
    {"--locations after the file",
     {"x.mw", "--locations"},
     Command{Run{"x.mw", DebugLevel::Off, true}}},
    {"--locations alone starts the REPL with it", {"--locations"}, Command{Repl{true}}},
    {"check takes every later argument as a file",
     {"check", "a.mw", "-d", "b.mw"},
     Command{Check{{"a.mw", "-d", "b.mw"}}}},
    {"lsp", {"lsp", "--stdio"}, Command{Lsp{}}},
    {"--watch after the file",
     {"game.mw", "--watch"},
     Command{Run{"game.mw", DebugLevel::Off, false, 0, true}}},
    {"--watch first",
     {"--watch", "game.mw"},
     Command{Run{"game.mw", DebugLevel::Off, false, 0, true}}},
    {"test with and without paths", {"test", "a", "b_test.mw"}, Command{Test{{"a", "b_test.mw"}}}},
    {"test alone", {"test"}, Command{Test{}}},
    {"fmt and its --check",
     {"fmt", "--check", "a.mw", "b.mw"},
     Command{Format{{"a.mw", "b.mw"}, true}}},
    {"check --strict, anywhere", {"check", "a.mw", "--strict"}, Command{Check{{"a.mw"}, true}}},
    {"check is a command word only first", {"x.mw", "check"}, run("x.mw")},
    {"--memory-limit before the file",
     {"--memory-limit=512M", "x.mw"},
     Command{Run{"x.mw", DebugLevel::Off, false, std::size_t{512} << 20}}},
    {"--memory-limit after the file, the last one counts",
     {"x.mw", "--memory-limit=1G", "-d", "--memory-limit=64k"},
     Command{Run{"x.mw", DebugLevel::Debug, false, 64 << 10}}},
    {"--memory-limit alone starts the REPL with it",
     {"--memory-limit=3000"},
     Command{Repl{false, 3000}}},
    {"--memory-limit must be a size",
     {"x.mw", "--memory-limit=lots"},
     error("Invalid memory limit 'lots': use a size such as 512M")},
    {"--memory-limit after a command word is no option",
     {"build", "x.mw", "--memory-limit=lots"},
     Command{Build{"x.mw", "--memory-limit=lots"}}},
    {"after -- every argument is the script's, options too",
     {"x.mw", "-d", "--", "in.csv", "-n", "", "-D", "--"},
     Command{Run{"x.mw", DebugLevel::Debug, false, 0, false, {"in.csv", "-n", "", "-D", "--"}}}},
    {"-- with nothing after it", {"x.mw", "--"}, run("x.mw")},
    {"-- before the file is an ignored option", {"--", "x.mw", "a"}, run("x.mw")},
    {"-- before a late file", {"-d", "--", "x.mw"}, Command{Run{"x.mw", DebugLevel::Debug}}},
};

TEST(CommandLine, ArgumentLists) {
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Both sides are turned into text, so the command types need no comparison or printing of
        // their own, and a failure shows two readable lines. The prefix "error: " keeps an error
        // apart from a command.
        EXPECT_EQ(describe(parse_command_line(c.args)), describe(c.expected));
    }
}

} // namespace
} // namespace marrow
