// What parse_program() makes of scripts: tables of source text and the debug form of the
// statements, the trace of one short script, the iteration limit's error line, and inputs nested
// far deeper than the parser descends.
#include "lexer/lexer.hpp"
#include "parser/limits.hpp"
#include "parser/parser.hpp"

#include "support/large_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {
namespace {

// Joins texts; g++ 12 at -O3 warns falsely (-Wrestrict) on chains of string operator+.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    // The views may point into temporaries, as with the repeat() results further down. Those live
    // until the caller's full expression ends, and by then their text has been copied into out.
    for (std::string_view part : parts)
        out += part;
    return out;
}

// With debug on, the parser writes its trace to stderr, so a test that reads the trace starts its
// capture before calling this. With debug off, the iteration limit's error can still appear there.
ast::Program parse(std::string_view source, bool debug = false) {
    return parse_program(tokenize(source), debug);
}

// Prints the whole list, brackets included, so no statement at all reads "[]" and anything the
// parser made of leftover tokens shows up as an extra entry.
std::string statements_of(std::string_view source) {
    return ast::debug_text(parse(source));
}

// The debug form of the script's one expression statement, or of everything it parsed to.
std::string expression_of(std::string_view source) {
    ast::Program stmts = parse(source);
    // Only a lone expression statement is unwrapped: "(7)" reads "Number(7)" and not
    // "[Expr(Number(7))]". A source that splits into several statements, or parses to another
    // kind, falls through to the prefixed form below, so it cannot pass for a single expression.
    // "1..2..3" takes that path because it yields two ranges.
    if (stmts.size() == 1)
        if (const auto* e = ast::get_if<ast::ExprStmt>(stmts[0]))
            return ast::debug_text(e->expr);
    return concat({"statements: ", ast::debug_text(stmts)});
}

// The two views refer to string literals, which live for the whole run; a row built from a
// temporary std::string would leave them dangling. The why text is the trace label that tells rows
// apart in a failure.
struct Case {
    const char* why;
    std::string_view source;
    std::string_view expected;
};

// Taking the array by reference lets N follow from the table, so rows can be added without keeping
// a count. The argument must be a real array, since a pointer would not match.
template <std::size_t N> void check_expressions(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(expression_of(c.source), c.expected) << "source: " << c.source;
    }
}

template <std::size_t N> void check_statements(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // EXPECT and not ASSERT, so that one wrong row does not hide the results of the rows after
        // it. The source is added to the message because the label alone does not show what was
        // parsed.
        EXPECT_EQ(statements_of(c.source), c.expected) << "source: " << c.source;
    }
}

// The greatest bracket nesting in a debug form: it grows with the height of the tree.
int bracket_depth(std::string_view text) {
    // Counts every bracket character in the text, including any inside quoted strings, so the
    // result is a true height only for scripts whose strings hold no brackets. "[Expr(Number(1))]"
    // gives 3: the depth is raised before it is compared, so the bracket just opened is included.
    int depth = 0;
    int deepest = 0;
    for (char c : text) {
        if (c == '(' || c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ')' || c == ']' || c == '}')
            --depth;
    }
    return deepest;
}

// From loosest to tightest the rows fix or, and, equality, comparison, range, addition and
// multiplication; unary operators bind tighter than ** and equality. A token that cannot begin an
// operand yields Number(0) and stays in place, so the operator loop can still take it: "+5"
// becomes 0 + 5. The same rule explains "1..2..3": a range takes one end only, so the second ".."
// begins a new statement whose missing start is 0.
const Case precedence_cases[] = {
    {"* binds tighter than +", "1 + 2 * 3",
     "BinaryOp { left: Number(1), op: Plus, right: BinaryOp { left: Number(2), op: Star, right: "
     "Number(3) } }"},
    {"** groups to the left", "2 ** 3 ** 2",
     "BinaryOp { left: BinaryOp { left: Number(2), op: Power, right: Number(3) }, op: Power, "
     "right: Number(2) }"},
    {"- and + group to the left", "a - b + c",
     "BinaryOp { left: BinaryOp { left: Identifier(\"a\"), op: Minus, right: Identifier(\"b\") }, "
     "op: Plus, right: Identifier(\"c\") }"},
    {"/ and % at the level of *", "a / b % c * d",
     "BinaryOp { left: BinaryOp { left: BinaryOp { left: Identifier(\"a\"), op: Slash, right: "
     "Identifier(\"b\") }, op: Percent, right: Identifier(\"c\") }, op: Star, right: "
     "Identifier(\"d\") }"},
    {"unary minus binds tighter than **", "-x ** 2",
     "BinaryOp { left: UnaryOp { op: Minus, operand: Identifier(\"x\") }, op: Power, right: "
     "Number(2) }"},
    {"not binds tighter than ==", "not a == b",
     "BinaryOp { left: UnaryOp { op: Not, operand: Identifier(\"a\") }, op: Equal, right: "
     "Identifier(\"b\") }"},
    {"unary operators nest", "- - not x",
     "UnaryOp { op: Minus, operand: UnaryOp { op: Minus, operand: UnaryOp { op: Not, operand: "
     "Identifier(\"x\") } } }"},
    {"comparisons chain to the left", "a < b < c",
     "BinaryOp { left: BinaryOp { left: Identifier(\"a\"), op: Less, right: Identifier(\"b\") }, "
     "op: Less, right: Identifier(\"c\") }"},
    {"or is loosest, and next, then equality, then comparison", "a or b and c != d >= e",
     "BinaryOp { left: Identifier(\"a\"), op: Or, right: BinaryOp { left: Identifier(\"b\"), op: "
     "And, right: BinaryOp { left: Identifier(\"c\"), op: NotEqual, right: BinaryOp { left: "
     "Identifier(\"d\"), op: GreaterEqual, right: Identifier(\"e\") } } } }"},
    {"a looser operator after a tighter one takes the whole left side", "a * b + c <= d and e",
     "BinaryOp { left: BinaryOp { left: BinaryOp { left: BinaryOp { left: Identifier(\"a\"), op: "
     "Star, right: Identifier(\"b\") }, op: Plus, right: Identifier(\"c\") }, op: LessEqual, "
     "right: Identifier(\"d\") }, op: And, right: Identifier(\"e\") }"},
    {"range operands are additive", "0..n + 1",
     "Range { start: Number(0), end: BinaryOp { left: Identifier(\"n\"), op: Plus, right: "
     "Number(1) } }"},
    {"a range binds tighter than comparison", "a < 0..5",
     "BinaryOp { left: Identifier(\"a\"), op: Less, right: Range { start: Number(0), end: "
     "Number(5) } }"},
    {"a comparison may follow a range", "1..2 == r",
     "BinaryOp { left: Range { start: Number(1), end: Number(2) }, op: Equal, right: "
     "Identifier(\"r\") }"},
    {"ranges do not chain", "1..2..3",
     "statements: [Expr(Range { start: Number(1), end: Number(2) }), Expr(Range { start: "
     "Number(0), end: Number(3) })]"},
    {"no range over a comparison", "a < 1..2..3",
     "statements: [Expr(BinaryOp { left: Identifier(\"a\"), op: Less, right: Range { start: "
     "Number(1), end: Number(2) } }), Expr(Range { start: Number(0), end: Number(3) })]"},
    {"parentheses regroup and leave no node", "(1 + 2) * 3",
     "BinaryOp { left: BinaryOp { left: Number(1), op: Plus, right: Number(2) }, op: Star, right: "
     "Number(3) }"},
    {"a leading binary operator has 0 on its left", "+5",
     "BinaryOp { left: Number(0), op: Plus, right: Number(5) }"},
    {"a leading == too", "== 3", "BinaryOp { left: Number(0), op: Equal, right: Number(3) }"},
    {"an operator at the end takes 0 on its right", "1 +",
     "BinaryOp { left: Number(1), op: Plus, right: Number(0) }"},
    {"an open range ends in 0", "1..", "Range { start: Number(1), end: Number(0) }"},
    {"minus is never part of a literal", "-5", "UnaryOp { op: Minus, operand: Number(5) }"},
};

// Most rows expect one expression; those whose expected text begins with "statements: " record
// that the parser stopped early and began again with the rest of the source.
TEST(Parser, PrecedenceAndGrouping) {
    check_expressions(precedence_cases);
}

// List elements follow the same zero rule. In "[1, , 2]" the second comma yields a 0 and is then
// taken as the separator, so the list goes on. In "[1 = 2]" the = yields a 0 but is no separator,
// so the array ends there, and =, 2 and ] each become a statement of their own. Dict pairs stay a
// list in source order, which is why a repeated key appears twice.
const Case literal_cases[] = {
    {"floats print with a fraction", "2.0", "Float(2.0)"},
    {"texts print quoted and escaped", R"("a\"b\\c\n")", R"(String("a\"b\\c\n"))"},
    {"booleans", "[true, false]", "Array([Boolean(true), Boolean(false)])"},
    {"commas between elements are optional", "[1 2 3]", "Array([Number(1), Number(2), Number(3)])"},
    {"an empty element is 0", "[1, , 2]", "Array([Number(1), Number(0), Number(2)])"},
    {"an empty array", "[]", "Array([])"},
    {"an unclosed array ends at the end", "[1, 2", "Array([Number(1), Number(2)])"},
    {"an array ends at a closer of another kind", "[1 )",
     "statements: [Expr(Array([Number(1)])), Expr(Number(0))]"},
    {"an element that cannot begin ends the array", "[1 = 2]",
     "statements: [Expr(Array([Number(1), Number(0)])), Expr(Number(0)), Expr(Number(2)), "
     "Expr(Number(0))]"},
    {"dict pairs in order", "{a: 1, b: 2}", R"(Dict([("a", Number(1)), ("b", Number(2))]))"},
    {"duplicate keys are kept", "{a: 1, a: 2}", R"(Dict([("a", Number(1)), ("a", Number(2))]))"},
    {"a key without a colon is dropped", "{a b: 2}", R"(Dict([("b", Number(2))]))"},
    {"a string key is a key", R"({"x y": 1})", R"(Dict([("x y", Number(1))]))"},
    {"other key tokens are skipped", "{1: 2, c: 3}", R"(Dict([("c", Number(3))]))"},
    {"an unclosed dict ends at the end", "{a: 1", R"(Dict([("a", Number(1))]))"},
    {"literals take suffixes", "[1, 2][0]",
     "Index { object: Array([Number(1), Number(2)]), index: Number(0) }"},
    {"a dict takes a member suffix", "{a: 1}.a",
     R"(Index { object: Dict([("a", Number(1))]), index: String("a") })"},
};

// These rows also cover numbers, strings and dicts that meet the end of the input: the parser
// closes an open array or dict there and keeps the elements read so far.
TEST(Parser, Literals) {
    check_expressions(literal_cases);
}

// The name of a call depends on its callee. A plain name is used as it is; a string index on a
// plain name gives "m.f"; a string index on anything else gives the member's name, with the object
// put first among the arguments; every other callee becomes the first argument of a call named
// "call". In "a.b.c(1)" the object of "c" is itself an index, so the call is "c" with a.b and 1.
const Case postfix_cases[] = {
    {"members nest to the left", "a.b.c",
     R"(Index { object: Index { object: Identifier("a"), index: String("b") }, index: String("c") })"},
    {"x.y is x[\"y\"]", R"(x["y"])", R"(Index { object: Identifier("x"), index: String("y") })"},
    {"a call on a name", "f(1, 2)", "Call { name: \"f\", args: [Number(1), Number(2)] }"},
    {"a call on name.member is named with the dot", "sdl2.create_window(800, 600)",
     R"(Call { name: "sdl2.create_window", args: [Number(800), Number(600)] })"},
    {"m[\"f\"](1) is m.f(1)", R"(m["f"](1))", R"(Call { name: "m.f", args: [Number(1)] })"},
    {"a method on another expression gets it as first argument", R"("abc".len())",
     R"(Call { name: "len", args: [String("abc")] })"},
    {"a method on a member chain", "a.b.c(1)",
     R"(Call { name: "c", args: [Index { object: Identifier("a"), index: String("b") }, Number(1)] })"},
    {"a call on a call is named call", "f(1)(2)",
     R"(Call { name: "call", args: [Call { name: "f", args: [Number(1)] }, Number(2)] })"},
    {"a call on a non-string index is named call", "xs[0](1)",
     R"(Call { name: "call", args: [Index { object: Identifier("xs"), index: Number(0) }, Number(1)] })"},
    {"parentheses around the callee leave no trace", "(f)(x)",
     R"(Call { name: "f", args: [Identifier("x")] })"},
    {"arguments need no commas", "f(a b)",
     R"(Call { name: "f", args: [Identifier("a"), Identifier("b")] })"},
    {"an argument that cannot begin ends the list", "f(x;",
     R"(Call { name: "f", args: [Identifier("x"), Number(0)] })"},
    {"a dot at the end is consumed", "x.", R"(Identifier("x"))"},
    {"a dot before a non-name stops the suffixes", "x.5",
     R"(statements: [Expr(Identifier("x")), Expr(Number(5))])"},
    {"suffixes bind to the operand of a unary operator", "-a.b",
     R"(UnaryOp { op: Minus, operand: Index { object: Identifier("a"), index: String("b") } })"},
    {"a range after a member", "a.b..c",
     R"(Range { start: Index { object: Identifier("a"), index: String("b") }, end: Identifier("c") })"},
    {"the 0 of an unexpected token takes suffixes too", ".x",
     R"(Index { object: Number(0), index: String("x") })"},
    {"an unclosed parenthesis", "(", "Number(0)"},
};

// A dot and a bracketed string build the same Index node, so the naming rules cannot tell x.y from
// x["y"], and both spellings must keep giving the same call.
TEST(Parser, PostfixAndCallNames) {
    check_expressions(postfix_cases);
}

// The parts come from the finished name, not from the way the source was written. m["x.y"](1) is
// named "m.x.y" and splits into "m" and "x.y"; g()["a.b"]() is named "a.b" and splits as well,
// although its dot sat inside one string. Without a dot both parts are empty.
TEST(Parser, DottedCallNamesAreSplitAtTheFirstDot) {
    struct CallCase {
        std::string_view source;
        std::string_view module;
        std::string_view member;
    };
    const CallCase cases[] = {
        {"f(1)", "", ""},
        {"m.f(1)", "m", "f"},
        {R"(m["x.y"](1))", "m", "x.y"},
        {R"(g()["a.b"]())", "a", "b"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.source);
        ast::Program stmts = parse(c.source);
        // The count is asserted first because the next line indexes the list; an empty program
        // would otherwise be read out of bounds.
        ASSERT_EQ(stmts.size(), 1u);
        const auto& call = ast::get<ast::Call>(ast::get<ast::ExprStmt>(stmts[0]).expr);
        EXPECT_EQ(symbol_name(call.module), c.module);
        EXPECT_EQ(symbol_name(call.member), c.member);
    }
}

// A statement that fails is dropped, but the tokens it consumed are not given back, and parsing
// resumes where it stopped. "let x;" loses let and x, and the semicolon left over becomes
// Number(0). "def f(a, 1) { }" resumes at 1, then ")" gives a 0 and "{ }", now at the start of a
// statement, reads as an empty dict. "while x" has nothing left after its condition, so the result
// is empty.
const Case statement_cases[] = {
    {"let", "let total = price * 2;",
     R"([Let { name: "total", value: BinaryOp { left: Identifier("price"), op: Star, right: Number(2) } }])"},
    {"let without a value consumes let and the name", "let x;", "[Expr(Number(0))]"},
    {"let without a name", "let 5 = 3", "[Expr(Number(5)), Expr(Number(0)), Expr(Number(3))]"},
    {"assign", "x = 1 y = 2",
     R"([Assign { name: "x", value: Number(1) }, Assign { name: "y", value: Number(2) }])"},
    {"compound assign", "x -= 1; x *= 2; x /= 3; x += 4",
     R"([CompoundAssign { name: "x", op: MinusAssign, value: Number(1) }, CompoundAssign { name: "x", op: StarAssign, value: Number(2) }, CompoundAssign { name: "x", op: SlashAssign, value: Number(3) }, CompoundAssign { name: "x", op: PlusAssign, value: Number(4) }])"},
    {"an index is no assignment target", "a[0] = 5;",
     R"([Expr(Index { object: Identifier("a"), index: Number(0) }), Expr(Number(0)), Expr(Number(5))])"},
    {"def with optional commas", "def f(a b, c) { return a }",
     R"([Function { name: "f", params: ["a", "b", "c"], body: [Return(Some(Identifier("a")))] }])"},
    {"def fails at a parameter that is no name", "def f(a, 1) { }",
     R"([Expr(Number(1)), Expr(Number(0)), Expr(Dict([]))])"},
    {"def without a name", "def (a) {}", R"([Expr(Identifier("a")), Expr(Dict([]))])"},
    {"an unclosed def body ends at the end", "def f() { g()",
     R"([Function { name: "f", params: [], body: [Expr(Call { name: "g", args: [] })] }])"},
    {"return without a value", "def f() { return } return; return",
     R"([Function { name: "f", params: [], body: [Return(None)] }, Return(None), Return(None)])"},
    {"if without else", "if a { b }",
     R"([If { condition: Identifier("a"), then_body: [Expr(Identifier("b"))], else_body: None }])"},
    {"if with else", "if a { } else { c }",
     R"([If { condition: Identifier("a"), then_body: [], else_body: Some([Expr(Identifier("c"))]) }])"},
    {"else before anything else has no body", "if a { } else c",
     R"([If { condition: Identifier("a"), then_body: [], else_body: None }, Expr(Identifier("c"))])"},
    {"if without a brace fails after its condition", "if a b", R"([Expr(Identifier("b"))])"},
    {"a semicolon after a block is an empty statement", "if a { };",
     R"([If { condition: Identifier("a"), then_body: [], else_body: None }, Expr(Number(0))])"},
    {"while", "while i < 3 { i += 1 }",
     R"([While { condition: BinaryOp { left: Identifier("i"), op: Less, right: Number(3) }, body: [CompoundAssign { name: "i", op: PlusAssign, value: Number(1) }] }])"},
    {"while without a brace", "while x", "[]"},
    {"for", "for i in 0..3 { break; continue }",
     R"([For { var: "i", iter: Range { start: Number(0), end: Number(3) }, body: [Break, Continue] }])"},
    {"for without in", "for i of xs { }",
     R"([Expr(Identifier("of")), Expr(Identifier("xs")), Expr(Dict([]))])"},
    {"try", "try { x() } catch e { y(e) }",
     R"([Try { body: [Expr(Call { name: "x", args: [] })], catch_var: "e", catch_body: [Expr(Call { name: "y", args: [Identifier("e")] })] }])"},
    {"try needs a catch variable", "try { } catch { }", "[Expr(Dict([]))]"},
    {"try needs a catch", "try { } x", R"([Expr(Identifier("x"))])"},
    {"global takes one name", "global a, b;",
     R"([Global("a"), Expr(Number(0)), Expr(Identifier("b"))])"},
    {"global without a name", "global 1", "[Expr(Number(1))]"},
    {"match", "match v { 1 => a; _ => { b c } }",
     R"([Match { expr: Identifier("v"), arms: [(Value(Number(1)), [Expr(Identifier("a"))]), (Wildcard, [Expr(Identifier("b")), Expr(Identifier("c"))])] }])"},
    {"a wildcard arm", "match v { _ => 0 }",
     R"([Match { expr: Identifier("v"), arms: [(Wildcard, [Expr(Number(0))])] }])"},
    {"a comma ends the arms", "match v { 1 => a, 2 => b }",
     R"([Match { expr: Identifier("v"), arms: [(Value(Number(1)), [Expr(Identifier("a"))])] }, Expr(Number(0)), Expr(Number(2)), Expr(Number(0)), Expr(Identifier("b")), Expr(Number(0))])"},
    {"_ is the wildcard whatever follows", "match v { _ + 1 => x }",
     R"([Match { expr: Identifier("v"), arms: [] }, Expr(BinaryOp { left: Number(0), op: Plus, right: Number(1) }), Expr(Number(0)), Expr(Identifier("x")), Expr(Number(0))])"},
    {"match without a brace", "match v 1", "[Expr(Number(1))]"},
    {"a stray closer is an empty statement", ")", "[Expr(Number(0))]"},
    {"nothing at all", "", "[]"},
};

// Leftovers matter most in the match rows. In "match v { 1 => a, 2 => b }" the comma ends the
// match with one arm, and the comma, 2, the arrow, b and the closing brace then give five more
// statements, three of them zeros. Comparing the whole list is what makes this visible.
TEST(Parser, Statements) {
    check_statements(statement_cases);
}

// There is no node for else if: the second if is the single statement of the first one's else
// body. When that inner if fails, the outer one keeps Some([]), which differs from the None of a
// missing else or of an else without a brace. In the last row the inner if has already consumed b,
// so only c is left for the next statement.
const Case else_if_cases[] = {
    {"else if nests the second if as the whole else body",
     "if a { x() } else if b { y() } else { z() }",
     R"([If { condition: Identifier("a"), then_body: [Expr(Call { name: "x", args: [] })], else_body: Some([If { condition: Identifier("b"), then_body: [Expr(Call { name: "y", args: [] })], else_body: Some([Expr(Call { name: "z", args: [] })]) }]) }])"},
    {"a chain of else ifs nests to the right", "if a {} else if b {} else if c {}",
     R"([If { condition: Identifier("a"), then_body: [], else_body: Some([If { condition: Identifier("b"), then_body: [], else_body: Some([If { condition: Identifier("c"), then_body: [], else_body: None }]) }]) }])"},
    {"a failed if after else leaves an empty else body", "if a {} else if b c",
     R"([If { condition: Identifier("a"), then_body: [], else_body: Some([]) }, Expr(Identifier("c"))])"},
};

TEST(Parser, ElseIf) {
    check_statements(else_if_cases);
}

// None and Some([]) differ here as well: None means no braces were written, Some([]) that they
// held no names. A stray comma between items is skipped and leaves no zero, unlike one between
// array elements. In "use m as 5" the word as is consumed although no alias follows, so 5 starts
// the next statement.
const Case use_cases[] = {
    {"a plain module", "use sdl2", R"([Use { module: "sdl2", alias: None, items: None }])"},
    {"a dotted module with an alias", "use a.b.c as d;",
     R"([Use { module: "a.b.c", alias: Some("d"), items: None }])"},
    {"items skip what is not a name", "use m { x, , y }",
     R"([Use { module: "m", alias: None, items: Some(["x", "y"]) }])"},
    {"an empty item list", "use m { }", R"([Use { module: "m", alias: None, items: Some([]) }])"},
    {"an unclosed item list", "use m { x",
     R"([Use { module: "m", alias: None, items: Some(["x"]) }])"},
    {"an alias that is no name is left", "use m as 5",
     R"([Use { module: "m", alias: None, items: None }, Expr(Number(5))])"},
    {"a trailing dot is not part of the module", "use m.;",
     R"([Use { module: "m", alias: None, items: None }, Expr(Number(0))])"},
    {"use without a name", "use 1", "[Expr(Number(1))]"},
};

TEST(Parser, Use) {
    check_statements(use_cases);
}

// Patterns and arms have debug forms of their own, checked here apart from the statement that
// holds them. The arms need no separator: a name cannot continue the expression a, so the _ after
// it begins the second arm.
TEST(Parser, DebugFormsOfPatternsAndArms) {
    ast::Program stmts = parse("match v { 1 => a _ => b }");
    ASSERT_EQ(stmts.size(), 1u);
    const auto& match = ast::get<ast::Match>(stmts[0]);
    // Both arms are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(match.arms.size(), 2u);
    EXPECT_EQ(ast::debug_text(match.arms[0].pattern), "Value(Number(1))");
    EXPECT_EQ(ast::debug_text(match.arms[1].pattern), "Wildcard");
    EXPECT_EQ(ast::debug_text(match.arms[1]), R"((Wildcard, [Expr(Identifier("b"))]))");
}

// Every line of the trace of a short script, in order.
TEST(Parser, TraceOfAShortScript) {
    // Six lines give seven statements. The else without a brace leaves z to become an expression
    // statement, which adds one; "let 5" fails and yields nothing itself, but its 5 then parses as
    // an expression, which keeps the total at seven.
    const std::string_view script = "let x = 1;\n"
                                    "def f(a b) { return a }\n"
                                    "if x { y += 2 } else z\n"
                                    "let 5\n"
                                    "use m.n { c }\n"
                                    "match x { _ => 1 }\n";
    // Each prefix shows the position and token before the step it reports, so "advance() -> pos 1"
    // still carries pos=0. Expressions write no lines of their own: the value in the let moves the
    // position from 3 to 4 with no advance() between. The text closes after a line break because
    // the last trace line ends with one. Any change to the wording or order of the trace has to be
    // repeated here.
    const std::string_view expected = R"([PARSER] pos=0 token=Let | === PARSE PROGRAM START ===
[PARSER] pos=0 token=Let | parse_statement() START
[PARSER] pos=0 token=Let | Parsing LET statement
[PARSER] pos=0 token=Let | parse_let() START
[PARSER] pos=0 token=Let | advance() -> pos 1
[PARSER] pos=1 token=Identifier("x") | Let name: x
[PARSER] pos=1 token=Identifier("x") | advance() -> pos 2
[PARSER] pos=2 token=Assign | expect(Assign) OK
[PARSER] pos=2 token=Assign | advance() -> pos 3
[PARSER] pos=3 token=Number(1) | Parsing let value expression
[PARSER] pos=4 token=Semicolon | Let value parsed, pos now 4
[PARSER] pos=4 token=Semicolon | Consuming semicolon
[PARSER] pos=4 token=Semicolon | advance() -> pos 5
[PARSER] pos=5 token=Def | parse_let() END
[PARSER] pos=5 token=Def | parse_statement() END, result: Some
[PARSER] pos=5 token=Def | parse_statement() START
[PARSER] pos=5 token=Def | Parsing DEF statement
[PARSER] pos=5 token=Def | parse_function() START
[PARSER] pos=5 token=Def | advance() -> pos 6
[PARSER] pos=6 token=Identifier("f") | Function name: f
[PARSER] pos=6 token=Identifier("f") | advance() -> pos 7
[PARSER] pos=7 token=LParen | expect(LParen) OK
[PARSER] pos=7 token=LParen | advance() -> pos 8
[PARSER] pos=8 token=Identifier("a") | parse_params() START
[PARSER] pos=8 token=Identifier("a") | Param: a
[PARSER] pos=8 token=Identifier("a") | advance() -> pos 9
[PARSER] pos=9 token=Identifier("b") | Param: b
[PARSER] pos=9 token=Identifier("b") | advance() -> pos 10
[PARSER] pos=10 token=RParen | parse_params() END with 2 params
[PARSER] pos=10 token=RParen | Function params: ["a", "b"]
[PARSER] pos=10 token=RParen | expect(RParen) OK
[PARSER] pos=10 token=RParen | advance() -> pos 11
[PARSER] pos=11 token=LBrace | expect(LBrace) OK
[PARSER] pos=11 token=LBrace | advance() -> pos 12
[PARSER] pos=12 token=Return | Parsing function body
[PARSER] pos=12 token=Return | parse_block() START
[PARSER] pos=12 token=Return | parse_statement() START
[PARSER] pos=12 token=Return | Parsing RETURN statement
[PARSER] pos=12 token=Return | parse_return() START
[PARSER] pos=12 token=Return | advance() -> pos 13
[PARSER] pos=14 token=RBrace | parse_return() END
[PARSER] pos=14 token=RBrace | parse_statement() END, result: Some
[PARSER] pos=14 token=RBrace | parse_block() END with 1 statements
[PARSER] pos=14 token=RBrace | Function body has 1 statements
[PARSER] pos=14 token=RBrace | expect(RBrace) OK
[PARSER] pos=14 token=RBrace | advance() -> pos 15
[PARSER] pos=15 token=If | parse_function() END
[PARSER] pos=15 token=If | parse_statement() END, result: Some
[PARSER] pos=15 token=If | parse_statement() START
[PARSER] pos=15 token=If | Parsing IF statement
[PARSER] pos=15 token=If | parse_if() START
[PARSER] pos=15 token=If | advance() -> pos 16
[PARSER] pos=17 token=LBrace | expect(LBrace) OK
[PARSER] pos=17 token=LBrace | advance() -> pos 18
[PARSER] pos=18 token=Identifier("y") | parse_block() START
[PARSER] pos=18 token=Identifier("y") | parse_statement() START
[PARSER] pos=18 token=Identifier("y") | Parsing COMPOUND ASSIGN statement
[PARSER] pos=18 token=Identifier("y") | parse_compound_assign() START
[PARSER] pos=18 token=Identifier("y") | Compound assign name: y
[PARSER] pos=18 token=Identifier("y") | advance() -> pos 19
[PARSER] pos=19 token=PlusAssign | Compound op: PlusAssign
[PARSER] pos=19 token=PlusAssign | advance() -> pos 20
[PARSER] pos=21 token=RBrace | parse_compound_assign() END
[PARSER] pos=21 token=RBrace | parse_statement() END, result: Some
[PARSER] pos=21 token=RBrace | parse_block() END with 1 statements
[PARSER] pos=21 token=RBrace | expect(RBrace) OK
[PARSER] pos=21 token=RBrace | advance() -> pos 22
[PARSER] pos=22 token=Else | Found else clause
[PARSER] pos=22 token=Else | advance() -> pos 23
[PARSER] pos=23 token=Identifier("z") | expect(LBrace) FAILED, got Identifier("z")
[PARSER] pos=23 token=Identifier("z") | parse_if() END
[PARSER] pos=23 token=Identifier("z") | parse_statement() END, result: Some
[PARSER] pos=23 token=Identifier("z") | parse_statement() START
[PARSER] pos=23 token=Identifier("z") | Parsing EXPRESSION statement
[PARSER] pos=24 token=Let | parse_statement() END, result: Some
[PARSER] pos=24 token=Let | parse_statement() START
[PARSER] pos=24 token=Let | Parsing LET statement
[PARSER] pos=24 token=Let | parse_let() START
[PARSER] pos=24 token=Let | advance() -> pos 25
[PARSER] pos=25 token=Number(5) | parse_let() END (failed)
[PARSER] pos=25 token=Number(5) | parse_statement() END, result: None
[PARSER] pos=25 token=Number(5) | parse_statement() START
[PARSER] pos=25 token=Number(5) | Parsing EXPRESSION statement
[PARSER] pos=26 token=Use | parse_statement() END, result: Some
[PARSER] pos=26 token=Use | parse_statement() START
[PARSER] pos=26 token=Use | Parsing USE statement
[PARSER] pos=26 token=Use | parse_use() START
[PARSER] pos=26 token=Use | advance() -> pos 27
[PARSER] pos=27 token=Identifier("m") | Module name start: m
[PARSER] pos=27 token=Identifier("m") | advance() -> pos 28
[PARSER] pos=28 token=Dot | Found dot in module name, continuing
[PARSER] pos=28 token=Dot | advance() -> pos 29
[PARSER] pos=29 token=Identifier("n") | Module name now: m.n
[PARSER] pos=29 token=Identifier("n") | advance() -> pos 30
[PARSER] pos=30 token=LBrace | Found items list
[PARSER] pos=30 token=LBrace | advance() -> pos 31
[PARSER] pos=31 token=Identifier("c") | Item: c
[PARSER] pos=31 token=Identifier("c") | advance() -> pos 32
[PARSER] pos=32 token=RBrace | expect(RBrace) OK
[PARSER] pos=32 token=RBrace | advance() -> pos 33
[PARSER] pos=33 token=Match | parse_use() END (with items)
[PARSER] pos=33 token=Match | parse_statement() END, result: Some
[PARSER] pos=33 token=Match | parse_statement() START
[PARSER] pos=33 token=Match | Parsing MATCH statement
[PARSER] pos=33 token=Match | parse_match() START
[PARSER] pos=33 token=Match | advance() -> pos 34
[PARSER] pos=35 token=LBrace | expect(LBrace) OK
[PARSER] pos=35 token=LBrace | advance() -> pos 36
[PARSER] pos=36 token=Identifier("_") | Match arm 1
[PARSER] pos=36 token=Identifier("_") | advance() -> pos 37
[PARSER] pos=37 token=FatArrow | expect(FatArrow) OK
[PARSER] pos=37 token=FatArrow | advance() -> pos 38
[PARSER] pos=39 token=RBrace | expect(RBrace) OK
[PARSER] pos=39 token=RBrace | advance() -> pos 40
[PARSER] pos=40 token=EOF | parse_match() END with 1 arms
[PARSER] pos=40 token=EOF | parse_statement() END, result: Some
[PARSER] pos=40 token=EOF | === PARSE PROGRAM END === Parsed 7 statements
)";
    // One capture of stderr can be open at a time, so each CaptureStderr() needs its
    // GetCapturedStderr() before the next one starts. Only the statement count is kept from the
    // program.
    testing::internal::CaptureStderr();
    std::size_t count = parse(script, /*debug=*/true).size();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(count, 7u);
}

TEST(Parser, TraceIsSilentWhenOff) {
    testing::internal::CaptureStderr();
    // The else without a brace is included on purpose: a failed expect is reported through the
    // trace alone, so even a script with such a mistake leaves stderr empty.
    parse("let x = 1; if x { } else y; use m as n", /*debug=*/false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Parser, TraceOfAnEmptyScript) {
    testing::internal::CaptureStderr();
    // The token list is given directly and is empty, without even an end marker from the lexer.
    // Reading past the last token has to act as EOF, which the prefix of both lines shows.
    ast::Program stmts = parse_program({}, /*debug=*/true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[PARSER] pos=0 token=EOF | === PARSE PROGRAM START ===\n"
              "[PARSER] pos=0 token=EOF | === PARSE PROGRAM END === Parsed 0 statements\n");
    EXPECT_TRUE(stmts.empty());
}

TEST(Parser, ProgressLinesEveryHundredIterations) {
    // A closing parenthesis cannot begin a statement, so each one is consumed as a Number(0)
    // statement, and passes, tokens and statements all advance together. With 250 of them the
    // lines for 100 and 200 appear and the one for 300 does not.
    std::string script(250, ')'); // one statement per token
    testing::internal::CaptureStderr();
    parse(script, /*debug=*/true);
    std::string trace = testing::internal::GetCapturedStderr();
    // Passes count from 1 and positions from 0, so pass 100 stands at position 99.
    EXPECT_NE(trace.find("[PARSER] pos=99 token=RParen | parse_program iteration 100 at pos 99\n"),
              std::string::npos);
    EXPECT_NE(trace.find("| parse_program iteration 200 at pos 199\n"), std::string::npos);
    EXPECT_EQ(trace.find("iteration 300"), std::string::npos);

    testing::internal::CaptureStderr();
    // The same script inside a block: if, a and { take positions 0 to 2, the block's first
    // statement is at 3, and its pass 100 is therefore at 3 + 99 = 102. The count of a block is
    // its own and does not continue that of the program.
    parse(concat({"if a {", script, "}"}), /*debug=*/true);
    trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("[PARSER] pos=102 token=RParen | parse_block iteration 100 at pos 102\n"),
              std::string::npos);
}

// The error is written with tracing off too, so these captures compare against the complete
// stderr. The limit counts passes, not tokens left: exactly 100000 statements use the last pass
// and report, though nothing is lost. The messages spell the number out, so changing the constant
// means changing these strings.
TEST(Parser, TopLevelIterationLimit) {
    struct LimitCase {
        const char* why;
        std::size_t tokens;
        std::string error;
        std::size_t statements;
    };
    const LimitCase cases[] = {
        {"one statement short of the limit", max_top_level_iterations - 1, "",
         max_top_level_iterations - 1},
        {"reaching the end in the last pass still reports", max_top_level_iterations,
         "[PARSER ERROR] Max iterations (100000) reached at pos 100000\n",
         max_top_level_iterations},
        {"the rest is dropped", max_top_level_iterations + 5,
         "[PARSER ERROR] Max iterations (100000) reached at pos 100000\n",
         max_top_level_iterations},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.why);
        testing::internal::CaptureStderr();
        // Five tokens past the limit do not change the count, since the loop has stopped before it
        // reaches them.
        std::size_t count = parse(std::string(c.tokens, ')')).size(); // a statement each
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(count, c.statements);
    }
}

TEST(Parser, ParamsStopAtTheLimit) {
    std::string script = "def f(";
    // Names are numbered from 0 and separated by blanks, as commas between parameters are
    // optional. The first name after 1001 accepted ones, p0 to p1000, is p1001, so the text
    // expected below is tied to the value of the limit.
    for (std::size_t i = 0; i < max_def_params + 2; ++i)
        script += concat({"p", std::to_string(i), " "});
    script += ") { }";
    ast::Program stmts = parse(script);
    // The list is indexed next, so an empty result must end the test first.
    ASSERT_FALSE(stmts.empty());
    // The def fails at expect(RParen); what follows are the two names over the limit.
    EXPECT_EQ(ast::debug_text(stmts[0]), R"(Expr(Identifier("p1001")))");
}

// Nesting right at the limit parses whole; one level more is cut off like an unexpected token and
// marks the program as too deep. Operator chains take no level however long they are.
TEST(Parser, NestingLimitBoundary) {
    // Parentheses leave no node, so a script parsed whole prints as plain Number(7) at any depth,
    // and any other text means it was cut.
    auto nested_parens = [](int n) {
        std::size_t count = static_cast<std::size_t>(n);
        return concat({std::string(count, '('), "7", std::string(count, ')')});
    };
    EXPECT_EQ(expression_of(nested_parens(max_syntax_nesting)), "Number(7)");
    EXPECT_FALSE(parse(nested_parens(max_syntax_nesting)).too_deep_at());
    // Only the difference is checked, which leaves the exact remains of a cut script open; the
    // place reported next is exact.
    EXPECT_NE(expression_of(nested_parens(max_syntax_nesting + 1)), "Number(7)");
    // Tokens count from 0, so with n brackets the 7 has index n. At one level over the limit that
    // is the limit plus one, the token the parser refused to descend to.
    EXPECT_EQ(parse(nested_parens(max_syntax_nesting + 1)).too_deep_at(),
              static_cast<std::size_t>(max_syntax_nesting + 1))
        << "the place is the first token inside the bracket one level too deep";

    std::string chain = "1";
    // Four times the limit, so that a chain charging even one level per operator would be far over
    // and set the mark.
    for (int i = 0; i < 4 * max_syntax_nesting; ++i)
        chain += " + 1";
    ast::Program program = parse(chain);
    EXPECT_EQ(program.size(), 1u) << "a chain past the nesting limit is still one expression";
    EXPECT_FALSE(program.too_deep_at());
}

// Input nested far past the limit ends, in bounded depth, without crashing the parser or the
// recursive walks of its tree (printing here, destruction at the end of each pass).
TEST(Parser, DeepNestingEnds) {
    auto repeat = [](std::string_view unit, std::size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (std::size_t i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    const std::size_t n = 100000;
    // Some rows have no open brackets in the source at all: member chains, calls and else ifs
    // repeat side by side, yet their trees grow one node deeper with every unit. They are here
    // because printing and destruction walk the tree, not the source. The mixed row opens several
    // levels per unit, hence its smaller count.
    const std::pair<const char*, std::string> cases[] = {
        {"parentheses", repeat("(", n)},
        {"brackets", repeat("[", n)},
        {"braces", repeat("{", n)},
        {"closed parentheses", concat({repeat("(", n), "1", repeat(")", n)})},
        {"nested ifs", repeat("if a { ", n)},
        {"else ifs", concat({"if a {} ", repeat("else if a {} ", n)})},
        {"unary minus", concat({repeat("-", n), "x"})},
        {"not", concat({repeat("not ", n), "x"})},
        {"members", concat({"a", repeat(".b", n)})},
        {"calls", concat({"f", repeat("()", n)})},
        {"indexes", repeat("a[", n)},
        {"dict values", repeat("{a: ", n)},
        {"match arms", repeat("match a { 1 => ", n)},
        {"functions", repeat("def f() { ", n)},
        {"mixed", repeat("(-[f(a.b[{k: ", n / 5)},
    };
    // The parser descends once per nesting level up to its limit; the executable parses on its
    // large stack, and so does this test (sanitizer frames are several times larger).
    for (const auto& [why, source] : cases) {
        SCOPED_TRACE(why);
        std::size_t depth = 0;
        // Parsing, printing and the destruction of the temporary program all happen inside this
        // call, so all of them use the large stack; only the depth goes back out. The source is
        // passed by an init-capture because C++17 does not let a lambda capture a structured
        // binding by name.
        run_on_large_stack(large_stack_bytes, [&, text_in = std::string_view(source)] {
            testing::internal::CaptureStderr();
            std::string text = ast::debug_text(parse(text_in));
            // The text is thrown away, but the call is needed to end the capture before the next
            // row opens one.
            testing::internal::GetCapturedStderr(); // the iteration limit may speak
            depth = bracket_depth(text);
            return 0;
        });
        // One level of nesting can print several brackets; a dict value alone opens three, as in
        // "Dict([(". The bound is therefore a multiple of the limit. It does not depend on n,
        // which is the point: without the cut the depth would be 100000 or more for most rows.
        EXPECT_LE(depth, 4 * max_syntax_nesting);
    }
}

// Operator chains have no limit but memory: the tree holds every term, and printing it follows
// the chain without recursing (this runs on the ordinary stack).
TEST(Parser, LongOperatorChainsParseWhole) {
    const std::size_t n = 100000;
    // The three operators sit at different precedence levels, so the loop of each level has to
    // build its chain without descending per term.
    const std::pair<const char*, std::string_view> cases[] = {
        {"a sum", " + 1"},
        {"a power chain", " ** 1"},
        {"a chain of and", " and true"},
    };
    for (const auto& [why, unit] : cases) {
        SCOPED_TRACE(why);
        std::string source = "1";
        for (std::size_t i = 0; i < n; ++i)
            source += unit;
        // The program is a local variable, so its destruction at the end of each pass also runs on
        // the ordinary stack, over a tree 100000 operators deep.
        ast::Program program = parse(source);
        ASSERT_EQ(program.size(), 1u);
        EXPECT_FALSE(program.too_deep_at());
        std::string text = ast::debug_text(program);
        // The chain leans left, so the deepest text is its first operand. With two operators it is
        // "[Expr(BinaryOp { left: BinaryOp { left: Number(": two brackets for the list and the
        // statement, one brace per operator, and the last 1 for the operand's own parenthesis, 5
        // in all. Equality, not a bound, shows that no term was dropped.
        EXPECT_EQ(static_cast<std::size_t>(bracket_depth(text)), n + 2 + 1)
            << "[Expr( and one level per operator";
    }
}

} // namespace
} // namespace marrow
