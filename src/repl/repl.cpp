#include "repl/repl.hpp"

#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace marrow {

namespace {

// One line of standard input without its line break; nothing at the end of input, on a read
// error, or for a line that is not UTF-8 text.
std::optional<std::string> read_line() {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = getline(&buffer, &capacity, stdin);
    std::optional<std::string> line;
    if (length >= 0)
        line.emplace(buffer, static_cast<std::size_t>(length));
    std::free(buffer);
    if (line && !is_valid_utf8(*line))
        line.reset();
    return line;
}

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

// Runs one entry: no declaration pass, no main, and a top-level return does not stop it.
void run_entry(Interpreter& interp, const std::string& entry) {
    const std::vector<Token> tokens = tokenize(entry);
    const std::vector<ast::Stmt> statements = parse_program(tokens, /* debug= */ false);
    interp.run_entry(statements);
}

} // namespace

void repl() {
    write_out("Welcome to Marrow Interactive REPL!\n");
    write_out("Type 'exit' to quit.\n");
    write_out("\n");
    Interpreter interp;
    Nesting nesting;
    std::string pending; // the lines of an open entry, each followed by a line feed

    while (true) {
        write_out(nesting.balanced() ? ">>> " : "... ");
        flush_out();
        if (std::ferror(stdout))
            return; // nobody can see the prompt any more
        std::optional<std::string> line = read_line();
        if (!line)
            return;
        std::string_view trimmed = trim_unicode_whitespace(*line);
        if (trimmed.empty())
            continue;
        if (trimmed == "exit" || trimmed == "quit") {
            write_out("Goodbye!\n");
            return;
        }
        nesting.count(trimmed);
        pending += trimmed;
        if (nesting.open()) {
            pending += '\n';
            continue;
        }
        run_entry(interp, pending);
        pending.clear();
    }
}

} // namespace marrow
