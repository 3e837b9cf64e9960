#include "repl/repl.hpp"

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "parser/parser.hpp"
#include "parser/source_map.hpp"
#include "repl/line_reader.hpp"
#include "support/ctrl_c.hpp"
#include "support/output.hpp"
#include "support/symbol.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace marrow {

namespace {

// An open entry continues while either count is above zero. The counts live as long as the
// loop: an entry with more closers than openers leaves a negative count behind.
struct Nesting {
    std::int32_t brackets = 0;
    std::int32_t braces = 0;

    // Every character counts, also inside string literals and comments.
    void count(std::string_view line) {
        for (char c : line) {
            if (c == '(' || c == '[')
                increment(brackets);
            else if (c == ')' || c == ']')
                decrement(brackets);
            else if (c == '{')
                increment(braces);
            else if (c == '}')
                decrement(braces);
        }
    }
    bool open() const { return brackets > 0 || braces > 0; }
    bool balanced() const { return brackets == 0 && braces == 0; }

  private:
    static void increment(std::int32_t& n) {
        if (n < std::numeric_limits<std::int32_t>::max())
            ++n;
    }
    static void decrement(std::int32_t& n) {
        if (n > std::numeric_limits<std::int32_t>::min())
            --n;
    }
};

// What Tab completes: keywords, builtins, built-in modules and their operations, the variables
// defined so far and the exports of the modules bound by `use` ("m.area").
std::vector<std::string> completion_names(const Interpreter& interp) {
    std::vector<std::string> names = {"let",    "def", "return", "if",       "else", "while",
                                      "for",    "in",  "break",  "continue", "true", "false",
                                      "and",    "or",  "not",    "match",    "try",  "catch",
                                      "global", "use", "as",     "null"};
    for (const BuiltinEntry& entry : core_builtins())
        names.emplace_back(entry.name);
    for (const LibraryEntry& entry : library_functions())
        names.emplace_back(entry.name);
    for (const BuiltinModule& module : builtin_modules())
        for (const BuiltinEntry& entry : module.globals)
            names.emplace_back(entry.name);
    for (const BuiltinModule& module : builtin_modules()) {
        names.emplace_back(module.name);
        for (const ModuleFunction& function : module.functions)
            names.push_back(fmt::format("{}.{}", module.name, function.name));
    }
    for (const auto& [name, value] : interp.globals())
        names.push_back(symbol_name(name));
    for (const auto& [binding, exports] : interp.bound_modules()) {
        names.push_back(symbol_name(binding));
        for (const auto& [name, value] : *exports)
            names.push_back(fmt::format("{}.{}", symbol_name(binding), symbol_name(name)));
    }
    return names;
}

// Runs one entry: no declaration pass, no main, and a top-level return does not stop it. At a
// terminal an entry that is one expression with a value other than null shows it as a script
// would write it ("=> 3", "=> \"a\"").
// With locations on, the entry's places are shown under its name ("<repl 3>").
void run_entry(Interpreter& interp, const std::string& entry, bool terminal,
               std::optional<std::string> locations_name) {
    const TokenList tokens = tokenize(entry);
    const ast::Program statements =
        locations_name
            ? parse_program(tokens, /* debug= */ false,
                            std::make_shared<SourceMap>(std::move(*locations_name), entry))
            : parse_program(tokens, /* debug= */ false);
    if (std::optional<std::size_t> at = statements.too_deep_at()) { // refused whole, as a script
        write_err(fmt::format("\x1b[31mError: {}\x1b[0m\n", too_deep_message(entry, *at)));
        return;
    }
    Value value = interp.run_entry(statements);
    if (terminal && !value.is_null())
        write_out(fmt::format("=> {}\n", code_text(value)));
}

// The words that end the session. At a terminal the call forms a user types by habit end it too;
// through a pipe only the bare words do, as they always have.
bool is_exit_word(std::string_view line, bool terminal) {
    if (line == "exit" || line == "quit")
        return true;
    return terminal && (line == "exit()" || line == "quit()");
}

class Session {
  public:
    explicit Session(bool locations)
        : interp_(InterpreterOptions{.modules = builtin_modules(), .locations = locations}),
          locations_(locations),
          reader_(open_line_reader([this] { return completion_names(interp_); })),
          ctrl_c_(reader_->interactive() ? std::make_optional<CtrlC>() : std::nullopt) {}

    // The process status the session ends with: exit()'s, else 0.
    int status() const { return interp_.exit_status().value_or(0); }

    // Reads and runs entries until the user leaves.
    void run() {
        while (true) {
            ReadResult read = reader_->read(nesting_.balanced() ? ">>> " : "... ");
            if (read.status == ReadStatus::End)
                return;
            if (read.status == ReadStatus::Interrupted) {
                discard();
                continue;
            }
            // A line recalled from the history may hold a whole entry of several lines.
            std::string_view rest = read.text;
            while (true) {
                std::size_t end = rest.find('\n');
                if (!take(rest.substr(0, end)))
                    return;
                if (end == std::string_view::npos)
                    break;
                rest.remove_prefix(end + 1);
            }
        }
    }

  private:
    // Adds one line to the entry and runs the entry once it is complete; false ends the REPL.
    bool take(std::string_view line) {
        std::string_view trimmed = trim_unicode_whitespace(line);
        if (trimmed.empty())
            return true;
        if (is_exit_word(trimmed, reader_->interactive())) {
            reader_->remember(trimmed);
            write_out("Goodbye!\n");
            return false;
        }
        nesting_.count(trimmed);
        pending_ += trimmed;
        typed_ += line.substr(0, line.find_last_not_of(" \t\r") + 1);
        if (nesting_.open()) {
            pending_ += '\n';
            typed_ += '\n';
            return true;
        }
        reader_->remember(typed_);
        if (ctrl_c_)
            ctrl_c_->start_run();
        ++entries_;
        run_entry(interp_, pending_, reader_->interactive(),
                  locations_ ? std::optional<std::string>(fmt::format("<repl {}>", entries_))
                             : std::nullopt);
        if (ctrl_c_ && ctrl_c_->end_run()) {
            write_out("\n");      // the terminal echoed ^C where the output stood
            std::clearerr(stdin); // a read by input() may have failed with EINTR
        }
        pending_.clear();
        typed_.clear();
        return !interp_.exit_status(); // exit() ends the session
    }

    // Ctrl-C at the prompt drops the open entry and starts the counts afresh.
    void discard() {
        nesting_ = {};
        pending_.clear();
        typed_.clear();
    }

    Interpreter interp_;
    bool locations_;
    std::size_t entries_ = 0; // entries run so far
    std::unique_ptr<LineReader> reader_;
    std::optional<CtrlC> ctrl_c_; // on a terminal; a piped REPL keeps the default and dies
    Nesting nesting_;
    std::string pending_; // the trimmed lines of an open entry, each followed by a line feed
    std::string typed_;   // the same lines as they were typed, for the history
};

} // namespace

int repl(bool locations) {
    write_out("Welcome to Marrow Interactive REPL!\n");
    write_out("Type 'exit' to quit.\n");
    write_out("\n");
    Session session(locations);
    session.run();
    return session.status();
}

} // namespace marrow
