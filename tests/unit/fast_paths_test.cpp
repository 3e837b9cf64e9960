// The fast paths agree with the general path: every binary and unary operator over operands of
// every kind, each reached through every shape of operand the compiler specialises (literal,
// variable, element by literal and computed index, call result, computed arithmetic,
// assignment, compound assignment, the tests of if and while, a long chain), runs once with the
// fast paths and once without, at the top level and inside a function, and must print the same.
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace marrow {
namespace {

// Runs the script and answers what it wrote to standard output and standard error, in order.
std::string run_captured(const std::string& source, bool fast_paths,
                         std::uint64_t step_budget = 0) {
    flush_out();
    std::FILE* file = std::tmpfile();
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    {
        const TokenList tokens = tokenize(source);
        const ast::Program program = parse_program(tokens, false);
        InterpreterOptions options;
        options.fast_paths = fast_paths;
        options.step_budget = step_budget;
        Interpreter interp(options);
        interp.run_program(program);
        flush_out();
    }
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The first line where the two outputs differ, with the case label above it; empty when equal.
std::string first_difference(const std::string& fast, const std::string& general) {
    std::istringstream a(fast);
    std::istringstream b(general);
    std::string label;
    std::string x;
    std::string y;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, x));
        const bool more_b = static_cast<bool>(std::getline(b, y));
        if (!more_a && !more_b)
            return "";
        if (x.rfind("case ", 0) == 0 && x == y)
            label = x;
        if (more_a != more_b || x != y)
            return "line " + std::to_string(line) + " after " + label +
                   "\n  fast:    " + (more_a ? x : "(end)") +
                   "\n  general: " + (more_b ? y : "(end)");
    }
}

// Operands of every kind, as source text. inf and nan are variables of the prelude; `nope` is an
// undefined name, whose value is an error.
const std::vector<std::string> operands = {
    "0",
    "1",
    "-1",
    "7",
    "-7",
    "3037000500",
    "9223372036854775807",
    "(-9223372036854775807 - 1)",
    "0.0",
    "-0.0",
    "1.5",
    "-2.5",
    "inf",
    "-inf",
    "nan",
    "\"\"",
    "\"ab\"",
    "true",
    "false",
    "null",
    "[]",
    "[1, 2]",
    "{}",
    "{\"a\": 1}",
    "nope",
};

const char* const prelude = "let inf = 10.0 ** 400\n"
                            "let nan = inf - inf\n"
                            "def id(v) {\n"
                            "  return v\n"
                            "}\n";

bool is_compound(const std::string& op) {
    return op == "+" || op == "-" || op == "*" || op == "/";
}

// The lines that compute `a op b` for the operands x and y in every shape.
std::string binary_case(const std::string& op, const std::string& x, const std::string& y,
                        const std::string& label) {
    std::string s;
    auto line = [&](const std::string& text) { s += text + "\n"; };
    auto test = [&](const std::string& keyword, const std::string& condition) {
        line(keyword + " " + condition + " {");
        line("  print(\"T\")");
        line("} else {");
        line("  print(\"F\")");
        line("}");
    };
    line("print(\"case " + label + "\")");
    line("let a = " + x);
    line("let b = " + y);
    line("let p = [a, b]");
    line("let q = {\"x\": a, \"y\": b}");
    line("let i = 0");
    line("let j = 1");
    line("print(" + x + " " + op + " " + y + ")");
    line("print(a " + op + " b)");
    line("print(a " + op + " " + y + ")");
    line("print(" + x + " " + op + " b)");
    line("print(a " + op + " 2)");
    line("print(p[0] " + op + " p[1])");
    line("print(p[i] " + op + " p[j])");
    line("print(p[i * 1] " + op + " p[j + 0])");
    line("print(q[\"x\"] " + op + " q[\"y\"])");
    line("print(q.x " + op + " q.y)");
    line("print(id(a) " + op + " id(b))");
    line("print((a * 1) " + op + " b)");
    line("print(a " + op + " (b - 0))");
    line("print((a * 1 + i) " + op + " (b * 1 - i))");
    line("let r = a " + op + " b");
    line("print(r)");
    line("r = p[i] " + op + " b");
    line("print(r)");
    line("r = a " + op + " 2");
    line("print(r)");
    line("r = a * 1 " + op + " b * 1");
    line("print(r)");
    // Two operators over leaves, the inner one inlined into the assignment.
    for (const std::string& value : std::vector<std::string>{
             "a " + op + " b * 1", "a * 1 " + op + " b", "2 " + op + " (a - b)",
             "(a / 2.0) " + op + " b", "(1.5 + a) " + op + " b", "a " + op + " (2 - b)"}) {
        line("r = " + value);
        line("print(r)");
    }
    // x = x op value, read and written in x's cell.
    for (const std::string& value :
         std::vector<std::string>{"b", y, "2", "p[j]", "b * 1", "(2 - b)", "q.y"}) {
        line("let c = a");
        line("c = c " + op + " " + value);
        line("print(c)");
    }
    if (is_compound(op)) {
        for (const std::string& value : std::vector<std::string>{"b", y, "p[j]", "b * 1", "q.y"}) {
            line("let c = a");
            line("c " + op + "= " + value);
            line("print(c)");
        }
        if (op == "+") {
            line("let c = a");
            line("c += b + b");
            line("print(c)");
        }
    }
    test("if", "a " + op + " b");
    test("if", "a " + op + " 2");
    test("if", "a * 1 " + op + " b");
    test("if", "p[i] " + op + " q[\"y\"]");
    test("if", "(a " + op + " b) and (b " + op + " a)");
    test("if", "(a " + op + " b) or (a * 1 " + op + " 0)");
    line("let w = 0");
    line("while a " + op + " b {");
    line("  w = w + 1");
    line("  break");
    line("}");
    line("while p[i] " + op + " p[j] * 1 {");
    line("  w = w + 10");
    line("  break");
    line("}");
    line("print(w)");
    std::string chain = "a";
    for (int k = 0; k < 20; ++k)
        chain += " " + op + " b";
    line("print(" + chain + ")");
    return s;
}

std::string unary_case(const std::string& x, const std::string& label) {
    std::string s;
    auto line = [&](const std::string& text) { s += text + "\n"; };
    line("print(\"case " + label + "\")");
    line("let a = " + x);
    line("let p = [a]");
    line("let q = {\"x\": a}");
    line("let i = 0");
    for (const std::string op : {"- ", "not "}) {
        for (const std::string& operand :
             std::vector<std::string>{x, "a", "p[0]", "p[i]", "q.x", "id(a)", "(a * 1)"})
            line("print(" + op + operand + ")");
        line("let r = " + op + "a");
        line("print(r)");
        line("if " + op + "a {");
        line("  print(\"T\")");
        line("}");
    }
    line("if -a < 0 {");
    line("  print(\"T\")");
    line("}");
    return s;
}

// The cases once at the top level and once as the body of a function.
void expect_same(const std::string& body) {
    const std::string top = std::string(prelude) + body;
    const std::string nested = std::string(prelude) + "def run() {\n" + body + "}\nrun()\n";
    for (const std::string* source : {&top, &nested}) {
        const std::string fast = run_captured(*source, true);
        const std::string general = run_captured(*source, false);
        ASSERT_FALSE(general.empty());
        EXPECT_EQ(first_difference(fast, general), "");
    }
}

TEST(FastPaths, BinaryOperatorsAgreeWithTheGeneralPath) {
    for (const std::string op :
         {"+", "-", "*", "/", "%", "**", "==", "!=", "<", ">", "<=", ">=", "and", "or"}) {
        SCOPED_TRACE(op);
        std::string body;
        for (std::size_t xi = 0; xi < operands.size(); ++xi)
            for (std::size_t yi = 0; yi < operands.size(); ++yi)
                body += binary_case(op, operands[xi], operands[yi],
                                    std::to_string(xi) + " " + op + " " + std::to_string(yi));
        expect_same(body);
    }
}

TEST(FastPaths, UnaryOperatorsAgreeWithTheGeneralPath) {
    std::string body;
    for (std::size_t xi = 0; xi < operands.size(); ++xi)
        body += unary_case(operands[xi], std::to_string(xi));
    expect_same(body);
}

// An error value read as an array or dict, or as an element inside pure arithmetic, is passed
// on: the error it holds is the one reported, never a new "Cannot index".
TEST(FastPaths, IndexingAnErrorValuePassesItOn) {
    const std::string body = "let v = nope\n"
                             "let k = 0\n"
                             "print(v[\"a\"])\n"
                             "print(v.name)\n"
                             "v[0]\n"
                             "v[k]\n"
                             "print(v[k + 1])\n"
                             "print(v[0] + 1)\n"
                             "let s = v[k] * 2\n"
                             "if v[0] < 1 {\n"
                             "  print(\"not reached\")\n"
                             "}\n";
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast paths" : "general path");
        for (const std::string& source : {body, "def run() {\n" + body + "}\nrun()\n"}) {
            const std::string out = run_captured(source, fast);
            EXPECT_EQ(out.find("Cannot index"), std::string::npos) << out;
            EXPECT_EQ(out.find("not reached"), std::string::npos) << out;
            std::size_t passed_on = 0;
            for (std::size_t at = 0;
                 (at = out.find("Error in expression: Undefined variable 'nope'", at)) !=
                 std::string::npos;
                 ++at)
                ++passed_on;
            EXPECT_EQ(passed_on, 6U) << out;
            EXPECT_NE(out.find("Error in let statement for 's': Undefined variable 'nope'"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("Error in if condition: Undefined variable 'nope'"),
                      std::string::npos)
                << out;
        }
    }
}

// Calls computed without a frame (a body of one return of arithmetic, a guard clause before the
// return, pure calls within them, one that fails deep down, a body of one match by literals) and
// bodies that end in a match or a try
// count the steps a call counts: under every step budget the script stops at the same line with the
// fast paths as without them.
TEST(FastPaths, StepBudgetStopsFramelessCallsAtTheSameStep) {
    const std::string body = "def add(a, b) { return a + b }\n"
                             "def fib(n) {\n"
                             "  if n < 2 { return n }\n"
                             "  return fib(n - 1) + fib(n - 2)\n"
                             "}\n"
                             "def sq(x) { return add(x, x) * 1 }\n"
                             "def inv(n) {\n"
                             "  if n < 1 { return 1 / n }\n"
                             "  return inv(n - 1) + sq(n)\n"
                             "}\n"
                             "def kind(n) {\n"
                             "  match n % 3 { 0 => { return \"a\" } 1 => { print(n) } }\n"
                             "}\n"
                             "def safe(n) {\n"
                             "  try { return 6 / (n % 4) } catch e { print(e) return 0 }\n"
                             "}\n"
                             "def pick(k, n) {\n"
                             "  match k { \"a\" => { return n * 2 } \"b\" => { return 1 / n } }\n"
                             "}\n"
                             "let i = 0\n"
                             "let t = 0\n"
                             "while i < 40 {\n"
                             "  t = add(t, sq(i % 4))\n"
                             "  let u = inv(i % 3 - 1)\n"
                             "  print(add(i, fib(i % 6)), kind(i), safe(i), t, u)\n"
                             "  print(pick(kind(i), i), pick(\"b\", i % 2), pick(\"c\", i))\n"
                             "  i += 1\n"
                             "}\n";
    for (std::uint64_t budget = 1; budget < 1200; budget += 7) {
        SCOPED_TRACE(budget);
        const std::string fast = run_captured(body, true, budget);
        EXPECT_EQ(first_difference(fast, run_captured(body, false, budget)), "");
    }
}

// Pure calls of exponential number (2^64 here) stop as calls do: at the step budget, with the
// same output as the general path, and at a stop request.
TEST(FastPaths, ExponentialPureCallsStopAtTheBudgetAndOnRequest) {
    const std::string body = "def grow(n) {\n"
                             "  if n < 1 { return 1 }\n"
                             "  return grow(n - 1) + grow(n - 1)\n"
                             "}\n"
                             "def twice(n) { return grow(n) * 2 }\n"
                             "print(\"start\")\n"
                             "let x = twice(64)\n"
                             "print(x, grow(64))\n";
    for (const std::uint64_t budget : {1, 2, 3, 50, 1000, 20000}) {
        SCOPED_TRACE(budget);
        const std::string fast = run_captured(body, true, budget);
        EXPECT_EQ(first_difference(fast, run_captured(body, false, budget)), "");
    }
    std::thread stop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        request_interrupt();
    });
    const std::string out = run_captured(body, true);
    stop.join();
    clear_interrupt();
    EXPECT_EQ(out, "start\n");
}

} // namespace
} // namespace marrow
