// The general core builtins, called through the builtin table as the interpreter calls them.
#include "interpreter/builtins/builtin_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace marrow {
namespace {

// Both ends of the integer range, used where results must wrap, saturate or avoid overflow.
constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Looks the builtin up by name and runs it with a fresh context, so no context carries over
// between calls. `args` is taken by value: the builtin works on this call's own vector, and a
// caller that moves its values in leaves no reference behind. An unknown name also returns null,
// but ADD_FAILURE marks the test failed first, so a case that expects null cannot pass through a
// misspelt name.
Value call(std::string_view name, std::vector<Value> args) {
    for (const BuiltinEntry& entry : core_builtins()) {
        if (entry.name == name) {
            BuiltinContext context;
            return entry.fn(args, context);
        }
    }
    ADD_FAILURE() << "no builtin named " << name;
    return Value::null();
}

// Short makers for the argument tables. Integers and floats have separate ones because many
// builtins treat the two kinds differently, and shown() tells them apart: n(3) prints as 3, f(3.0)
// as 3f.
Value n(std::int64_t x) {
    return Value::number(x);
}
Value f(double x) {
    return Value::float_(x);
}
Value s(std::string text) {
    return Value::string(std::move(text));
}
Value b(bool x) {
    return Value::boolean(x);
}
Value arr(ArrayItems items) {
    return Value::array(std::move(items));
}
Value null() {
    return Value::null();
}

// A compact form that keeps the kinds apart: 5 is a Number, 5f a Float, "5" a String.
std::string shown(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Number:
    case ValueKind::Boolean:
    case ValueKind::Null:
        return to_text(value);
    case ValueKind::Float:
        return to_text(value) + "f";
    case ValueKind::String:
        // The content goes in unescaped, so a case can compare raw bytes, such as the lone \xff
        // that slice returns.
        return '"' + value.as_string() + '"';
    case ValueKind::Array: {
        std::string out = "[";
        for (const Value& item : value.as_array()) {
            // More than the opening bracket is already there, so an item came before and a comma
            // is due.
            if (out.size() > 1)
                out += ", ";
            out += shown(item);
        }
        return out + "]";
    }
    default:
        // Other kinds show only their type name; a case that yields one compares its kind, not its
        // content.
        return std::string(type_name(value));
    }
}

// One row of a table: `why` labels a failure, and `expected` is the result in the form shown()
// gives, so a string result carries its quotes.
struct Case {
    const char* why;
    std::string_view name;
    std::vector<Value> args;
    std::string expected;
};

// The arguments are copied out of the table for each call, so arrays arrive here with a second
// reference still alive. The path that changes an array in place needs moved arguments and has its
// own test below.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shown(call(c.name, c.args)), c.expected);
    }
}

// Pins the order as well as the set of names: adding, removing or moving an entry fails here. Each
// name is followed by a space, hence the one at the end of the expected text.
TEST(CoreBuiltins, TableHoldsTheGeneralBuiltinsInOrder) {
    std::string names;
    for (const BuiltinEntry& entry : core_builtins())
        names += std::string(entry.name) + " ";
    EXPECT_EQ(names, "print input len upper lower slice contains split concat push pop reverse "
                     "abs sqrt pow min max floor ceil round random random_range typeof is_number "
                     "is_string is_array is_dict ");
}

// The units differ between builtins: len of "héllo" is 6 because it counts bytes, while slice from
// 1 to 3 gives "él" because it counts characters, an invalid byte being one character. Splitting
// at the empty text cuts before, between and after the characters, so "abc" gives five pieces, the
// first and last empty.
TEST(CoreBuiltins, Strings) {
    DictData two;
    two.set("a", n(1));
    two.set("b", n(2));
    check({
        {"len counts bytes", "len", {s("héllo")}, "6"},
        {"len of an array", "len", {arr({n(1), arr({})})}, "2"},
        {"len of a dict", "len", {Value::dict(two)}, "2"},
        {"len of a number", "len", {n(5)}, "null"},
        {"len without argument", "len", {}, "null"},
        {"upper maps sharp s to SS", "upper", {s("straße")}, R"("STRASSE")"},
        {"upper of a number", "upper", {n(5)}, "null"},
        {"lower knows the final sigma", "lower", {s("ΟΔΟΣ ΣΑΣ")}, R"("οδος σας")"},
        {"lower of dotted capital I", "lower", {s("İ")}, "\"i\u0307\""},
        {"upper replaces invalid UTF-8", "upper", {s("a\xff")}, "\"A\uFFFD\""},
        {"slice counts characters", "slice", {s("héllo"), n(1), n(3)}, R"("él")"},
        {"slice end below start takes the rest", "slice", {s("hello"), n(3), n(1)}, R"("lo")"},
        {"slice negative end takes the rest", "slice", {s("hello"), n(0), n(-1)}, R"("hello")"},
        {"slice negative start skips everything", "slice", {s("hello"), n(-1), n(3)}, R"("")"},
        {"slice of equal bounds", "slice", {s("hello"), n(2), n(2)}, R"("")"},
        {"slice past the end", "slice", {s("hello"), n(4), n(100)}, R"("o")"},
        {"slice extreme bounds", "slice", {s("hello"), n(int_min), n(int_max)}, R"("")"},
        {"slice invalid byte is one character", "slice", {s("a\xff\xc3"), n(1), n(2)}, "\"\xff\""},
        {"slice of a number", "slice", {n(5), n(0), n(1)}, "null"},
        {"slice with two arguments", "slice", {s("hello"), n(0)}, "null"},
        {"contains compares text forms", "contains", {arr({n(1), n(2)}), s("2")}, "true"},
        {"contains the empty text", "contains", {s("abc"), s("")}, "true"},
        {"contains null as text", "contains", {s("nullable"), null()}, "true"},
        {"contains misses", "contains", {s("abc"), s("abd")}, "false"},
        {"contains with one argument", "contains", {s("abc")}, "null"},
        {"split keeps empty pieces", "split", {s("a,b,,c"), s(",")}, R"(["a", "b", "", "c"])"},
        {"split without a match", "split", {s("abc"), s("x")}, R"(["abc"])"},
        {"split at both ends", "split", {s(",a,"), s(",")}, R"(["", "a", ""])"},
        {"split does not overlap", "split", {s("aaa"), s("aa")}, R"(["", "a"])"},
        {"split the empty text", "split", {s(""), s(",")}, R"([""])"},
        {"split at every character", "split", {s("abc"), s("")}, R"(["", "a", "b", "c", ""])"},
        {"split between scalar values", "split", {s("né"), s("")}, R"(["", "n", "é", ""])"},
        {"split empty at empty", "split", {s(""), s("")}, R"(["", ""])"},
        {"split text forms", "split", {n(1213), n(1)}, R"(["", "2", "3"])"},
        {"split with one argument", "split", {s("abc")}, "null"},
        {"concat of nothing", "concat", {}, R"("")"},
        {"concat of text forms",
         "concat",
         {s("a"), n(1), b(true), arr({f(2.5)})},
         R"("a1true[2.5]")"},
    });
}

// Texts past 2^20 bytes are case-mapped in pieces: the cuts must split neither a character nor a
// word whose letters decide the form of a sigma.
TEST(CoreBuiltins, CaseMappingOfLongTexts) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    // A cut at exactly 2^20 bytes would fall right after a Σ that a letter follows.
    const std::string spaces(piece - 4, ' ');
    // Α and Σ take two bytes each, so after 2^20 - 4 spaces the Σ ends exactly at 2^20. Mapped
    // without the letter behind it, it would count as the end of a word and become ς instead of σ.
    // The plain == inside EXPECT_TRUE keeps a failure from printing a megabyte of text.
    EXPECT_TRUE(call("lower", {s(spaces + "ΑΣΑ")}).as_string() == spaces + "ασα");

    // Nothing but letters, and 2^20 falls inside a two-byte ß.
    std::string german = "a", german_upper = "A";
    // The one-byte "a" puts the first byte of every ß at an odd offset and the second at an even
    // one, so a cut at 2^20 would separate the two bytes of one. The extra 100 bytes carry the
    // text past that point.
    while (german.size() < piece + 100) {
        german += "ß";
        german_upper += "SS";
    }
    EXPECT_TRUE(call("upper", {s(german)}).as_string() == german_upper);
}

// ASCII text is mapped without ICU; the "é" sends the same text through the full mapping.
TEST(CoreBuiltins, CaseMappingOfAsciiAgreesWithUnicode) {
    // All 128 ASCII characters, NUL included, which a std::string holds like any other.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    for (const char* name : {"upper", "lower"}) {
        const std::string full = call(name, {s(ascii + "é")}).as_string();
        // Each ASCII character maps to one byte, so the first 128 bytes of the full result are the
        // ASCII part and the mapped "é" is cut off.
        EXPECT_EQ(full.substr(0, ascii.size()), call(name, {s(ascii)}).as_string()) << name;
    }
    // The characters just outside the letter ranges: ` and { surround a to z, @ and [ surround A
    // to Z. A range one too wide would change them.
    EXPECT_EQ(call("upper", {s("a`z{@Z")}).as_string(), "A`Z{@Z");
    EXPECT_EQ(call("lower", {s("A@Z[`z")}).as_string(), "a@z[`z");
}

// pop returns the removed element, not the shortened array, and an empty array gives null just as
// a value of the wrong kind does.
TEST(CoreBuiltins, Arrays) {
    check({
        {"push appends", "push", {arr({n(1), n(2)}), n(3)}, "[1, 2, 3]"},
        {"push an array", "push", {arr({}), arr({s("a")})}, R"([["a"]])"},
        {"push onto a non-array", "push", {s("ab"), n(3)}, "null"},
        {"push without a value", "push", {arr({n(1)})}, "null"},
        {"pop gives the last element", "pop", {arr({n(1), s("x")})}, R"("x")"},
        {"pop of the empty array", "pop", {arr({})}, "null"},
        {"pop of a string", "pop", {s("ab")}, "null"},
        {"reverse", "reverse", {arr({n(1), s("a"), arr({n(2)})})}, R"([[2], "a", 1])"},
        {"reverse of a string", "reverse", {s("abc")}, "null"},
    });
}

// Arguments as the interpreter hands them over: moved in, not copied (an initializer list would
// copy them and leave a second reference behind).
std::vector<Value> moved_args(Value first, Value second = Value::null()) {
    // The vector has two values even when one is passed, so reverse below gets a trailing null and
    // must still answer as it does with one argument.
    std::vector<Value> args;
    args.push_back(std::move(first));
    args.push_back(std::move(second));
    return args;
}

TEST(CoreBuiltins, PushOnTheOnlyReferenceAppendsInPlace) {
    Value a = arr({n(1), n(2)});
    // Room for the third element up front: without it, push might have to move the items to a
    // larger block, and the pointer comparison would fail even for an append in place.
    a.array_for_write().reserve(8);
    // Taken before `a` is moved away; the same address in the result shows that no new block was
    // made.
    const Value* items = a.as_array().data();
    Value pushed = call("push", moved_args(std::move(a), n(3)));
    EXPECT_EQ(pushed.as_array().data(), items);
    EXPECT_EQ(shown(pushed), "[1, 2, 3]");

    // Moving `pushed` in makes the argument the only reference again, so reverse too can work in
    // the same block.
    Value reversed = call("reverse", moved_args(std::move(pushed)));
    EXPECT_EQ(reversed.as_array().data(), items);
    EXPECT_EQ(shown(reversed), "[3, 2, 1]");
}

// `a` stays alive through every call, so each builtin gets an array that someone else still holds
// and must work on a copy. Passing it as both arguments of push must nest the original two items,
// not the extended array. The last check would show a change made by any of the calls.
TEST(CoreBuiltins, SharedArraysStayUnchanged) {
    const Value a = arr({n(1), n(2)});
    EXPECT_EQ(shown(call("push", {a, n(3)})), "[1, 2, 3]");
    EXPECT_EQ(shown(call("reverse", {a})), "[2, 1]");
    EXPECT_EQ(shown(call("pop", {a})), "2");
    EXPECT_EQ(shown(call("push", {a, a})), "[1, 2, [1, 2]]");
    EXPECT_EQ(shown(a), "[1, 2]");
}

// min and max answer with a float even for integers, and need two arguments but only one number
// among them. A NaN counts by its place: max of NaN and 1 is 1, min of NaN and 1 stays NaN, min of
// 1 and NaN is 1. The absolute value of the lowest integer, 2^63, does not fit and wraps back.
// floor of 9007199254740993 (2^53 + 1) loses the 1, since no double holds that number.
TEST(CoreBuiltins, Math) {
    check({
        {"abs of an integer", "abs", {n(-5)}, "5"},
        {"abs of the most negative integer wraps", "abs", {n(int_min)}, "-9223372036854775808"},
        {"abs of a float", "abs", {f(-2.5)}, "2.5f"},
        {"abs of negative zero", "abs", {f(-0.0)}, "0f"},
        {"abs of a string", "abs", {s("-1")}, "null"},
        {"sqrt gives a float", "sqrt", {n(4)}, "2f"},
        {"sqrt of a negative", "sqrt", {n(-1)}, "NaNf"},
        {"sqrt of null", "sqrt", {null()}, "null"},
        {"pow of integers", "pow", {n(2), n(10)}, "1024f"},
        {"pow with a fraction", "pow", {f(4.0), f(0.5)}, "2f"},
        {"pow with a string", "pow", {n(2), s("3")}, "null"},
        {"pow with one argument", "pow", {n(2)}, "null"},
        {"min of one argument", "min", {n(3)}, "null"},
        {"min skips non-numbers", "min", {n(3), s("a"), n(1)}, "1f"},
        {"max of two strings", "max", {s("a"), s("b")}, "null"},
        {"max of integers is a float", "max", {n(1), n(2)}, "2f"},
        {"max with one numeric argument", "max", {s("a"), n(7)}, "7f"},
        {"max replaces a leading NaN", "max", {f(nan), n(1)}, "1f"},
        {"min keeps a leading NaN", "min", {f(nan), n(1)}, "NaNf"},
        {"min ignores a later NaN", "min", {n(1), f(nan)}, "1f"},
        {"floor of a negative half", "floor", {f(-2.5)}, "-3"},
        {"ceil of a negative half", "ceil", {f(-2.5)}, "-2"},
        {"round half up", "round", {f(2.5)}, "3"},
        {"round half away from zero", "round", {f(-2.5)}, "-3"},
        {"floor of an integer", "floor", {n(7)}, "7"},
        {"floor goes through a float", "floor", {n(9007199254740993)}, "9007199254740992"},
        {"floor of a string", "floor", {s("1")}, "null"},
    });
}

// The integer and float conversions, seen through the builtins that apply them.
TEST(CoreBuiltins, Conversions) {
    // slice makes the conversion of its bounds visible: 1.9 and 3.99 become 1 and 3, so "hello"
    // gives "el", and -0.5 becomes 0 rather than a negative start, which would give the empty
    // text. The last two rows sit on the edge: 2^63 is one more than the largest integer and
    // saturates, while -2^63 is the lowest integer exactly.
    check({
        {"floats truncate toward zero", "slice", {s("hello"), f(1.9), f(3.99)}, R"("el")"},
        {"negative fraction truncates to 0", "slice", {s("hello"), f(-0.5), n(2)}, R"("he")"},
        {"NaN converts to 0", "slice", {s("hello"), f(nan), n(2)}, R"("he")"},
        {"huge floats saturate", "slice", {s("hello"), n(1), f(1e300)}, R"("ello")"},
        {"huge negative floats saturate", "slice", {s("hello"), f(-1e300), n(2)}, R"("")"},
        {"bounds are checked before the text", "slice", {n(5), s("0"), n(1)}, "null"},
        {"floor saturates high", "floor", {f(1e300)}, "9223372036854775807"},
        {"floor saturates low", "floor", {f(-1e300)}, "-9223372036854775808"},
        {"ceil of infinity", "ceil", {f(inf)}, "9223372036854775807"},
        {"round of NaN", "round", {f(nan)}, "0"},
        {"2^63 saturates", "round", {f(9223372036854775808.0)}, "9223372036854775807"},
        {"-2^63 fits", "round", {f(-9223372036854775808.0)}, "-9223372036854775808"},
    });
}

// Without an argument typeof gives the value null, not the text "null" it gives for a null
// argument; the is_ tests give false instead.
TEST(CoreBuiltins, TypeTests) {
    DictData empty;
    const Value function = Value::function(FunctionData{});
    check({
        {"typeof number", "typeof", {n(1)}, R"("number")"},
        {"typeof float", "typeof", {f(1.5)}, R"("float")"},
        {"typeof string", "typeof", {s("")}, R"("string")"},
        {"typeof boolean", "typeof", {b(false)}, R"("boolean")"},
        {"typeof array", "typeof", {arr({})}, R"("array")"},
        {"typeof dict", "typeof", {Value::dict(empty)}, R"("dict")"},
        {"typeof null", "typeof", {null()}, R"("null")"},
        {"typeof a shape", "typeof", {Value::rect(Rect{0, 0, 1, 1})}, R"("unknown")"},
        {"typeof a colour", "typeof", {Value::color(Color{1, 2, 3})}, R"("unknown")"},
        {"typeof a function", "typeof", {function}, R"("unknown")"},
        {"typeof a builtin", "typeof", {Value::builtin(intern("http.get"))}, R"("unknown")"},
        {"typeof without argument", "typeof", {}, "null"},
        {"is_number without argument", "is_number", {}, "false"},
        {"is_number of a float", "is_number", {f(2.5)}, "true"},
        {"is_number of an integer", "is_number", {n(0)}, "true"},
        {"is_number of a digit string", "is_number", {s("1")}, "false"},
        {"is_string of null", "is_string", {null()}, "false"},
        {"is_string of the empty string", "is_string", {s("")}, "true"},
        {"is_string without argument", "is_string", {}, "false"},
        {"is_array of an array", "is_array", {arr({})}, "true"},
        {"is_array of a dict", "is_array", {Value::dict(empty)}, "false"},
        {"is_array without argument", "is_array", {}, "false"},
        {"is_dict of a dict", "is_dict", {Value::dict(empty)}, "true"},
        {"is_dict of an array", "is_dict", {arr({})}, "false"},
        {"is_dict without argument", "is_dict", {}, "false"},
    });
}

TEST(CoreBuiltins, RandomStaysInTheUnitInterval) {
    std::set<double> seen;
    for (int i = 0; i < 10000; ++i) {
        const Value x = call("random", {});
        // ASSERT rather than EXPECT: a result of another kind ends the test before as_float reads
        // it.
        ASSERT_TRUE(x.is(ValueKind::Float));
        ASSERT_GE(x.as_float(), 0.0);
        ASSERT_LT(x.as_float(), 1.0);
        seen.insert(x.as_float());
    }
    // Allows a few repeats but not a coarse generator: with only 65536 possible values, 10000
    // draws would show about 9275 different ones.
    EXPECT_GT(seen.size(), 9990u);
}

// The upper bound is excluded: -3 to 4 allows the seven values -3 to 3. Each draw is checked
// against the limits, then the count of different results shows that every allowed value came up.
// With at most seven values and 2000 draws, missing one by chance is practically impossible. The
// spans at both ends of the integer range would expose an overflow in the arithmetic.
TEST(CoreBuiltins, RandomRangeCoversExactlyLoToHi) {
    struct Range {
        const char* why;
        Value lo, hi;
        std::int64_t first, last; // the smallest and largest result allowed
    };
    const Range ranges[] = {
        {"small span across zero", n(-3), n(4), -3, 3},
        {"span of one", n(41), n(42), 41, 41},
        {"floats truncate", f(0.9), f(3.9), 0, 2},
        {"lowest span", n(int_min), n(int_min + 2), int_min, int_min + 1},
        {"highest span", n(int_max - 2), n(int_max), int_max - 2, int_max - 1},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.why);
        std::set<std::int64_t> seen;
        for (int i = 0; i < 2000; ++i) {
            const Value x = call("random_range", {r.lo, r.hi});
            ASSERT_TRUE(x.is(ValueKind::Number));
            ASSERT_GE(x.as_number(), r.first);
            ASSERT_LE(x.as_number(), r.last);
            seen.insert(x.as_number());
        }
        // Since all results lie within the limits, an equal count means none was missed: 3 - (-3)
        // + 1 = 7.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(r.last - r.first + 1));
    }
}

TEST(CoreBuiltins, RandomRangeOverTheWhole64BitSpan) {
    // Saturated floats give the widest span there is; both halves must be reached.
    int negative = 0;
    // The bounds saturate to the lowest and highest integer, a span of 2^64 - 1 that a signed
    // 64-bit difference cannot hold.
    for (int i = 0; i < 1000; ++i) {
        const Value x = call("random_range", {f(-1e300), f(1e300)});
        ASSERT_TRUE(x.is(ValueKind::Number));
        ASSERT_LT(x.as_number(), int_max);
        negative += x.as_number() < 0;
    }
    // About 500 of 1000 even draws are negative, with a standard deviation near 16, so these
    // limits lie more than six deviations away and chance alone will hardly ever fail the test.
    EXPECT_GT(negative, 400);
    EXPECT_LT(negative, 600);
}

// A range that holds no value gives null, as do a missing bound and one that is not a number.
TEST(CoreBuiltins, RandomRangeWithoutARange) {
    check({
        {"equal bounds", "random_range", {n(5), n(5)}, "null"},
        {"reversed bounds", "random_range", {n(5), n(4)}, "null"},
        {"extreme reversed bounds", "random_range", {n(int_max), n(int_min)}, "null"},
        {"one argument", "random_range", {n(5)}, "null"},
        {"a string bound", "random_range", {s("1"), n(9)}, "null"},
    });
}

// Strings print without quotes, inside arrays too, and 3.0 prints as 3, so this output is not the
// form shown() gives.
TEST(CoreBuiltins, PrintWritesOneLinePerArgument) {
    struct PrintCase {
        const char* why;
        std::vector<Value> args;
        std::string out;
    };
    const PrintCase cases[] = {
        {"nothing for no argument", {}, ""},
        {"two arguments, two lines", {n(1), s("a")}, "1\na\n"},
        {"an array on one line", {arr({n(1), s("a")})}, "[1, a]\n"},
        {"null and floats", {null(), f(3.0)}, "null\n3\n"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.why);
        testing::internal::CaptureStdout();
        const Value result = call("print", c.args);
        // Ends the capture begun above, which must happen before the next round starts another.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_TRUE(result.is_null());
    }
}

// Feeds `text` to standard input for the duration of a test.
class StdinFrom {
  public:
    // Swaps the descriptor beneath stdin, so code that reads through either one sees the text. The
    // order matters: the flush puts the bytes into the file and the rewind sets the offset that
    // the duplicated descriptor shares. Closing `file` afterwards is fine, since descriptor 0
    // keeps the open file alive. clearerr drops an end-of-file mark left by earlier reads.
    explicit StdinFrom(const std::string& text) {
        std::FILE* file = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        std::rewind(file);
        saved_ = dup(STDIN_FILENO);
        dup2(fileno(file), STDIN_FILENO);
        std::fclose(file);
        std::clearerr(stdin);
    }
    // Puts the original input back and clears the end-of-file mark that reading the text to its
    // end leaves on stdin.
    ~StdinFrom() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        std::clearerr(stdin);
    }

  private:
    // A duplicate of the original standard input, owned by this object and closed once it is
    // restored.
    int saved_;
};

// The calls depend on their order, each successful read taking the next line. Whitespace goes from
// both ends only: the ideographic space and the carriage return vanish, while the no-break space
// inside the line stays. The last line has no line feed and must still be returned.
TEST(CoreBuiltins, InputReadsTrimmedLines) {
    const std::string long_line(100000, 'x');
    StdinFrom stdin_text("  hi  \n\u3000wide\u00a0 space\r\n" + long_line + "\n\n last");
    testing::internal::CaptureStdout();
    EXPECT_EQ(shown(call("input", {})), "null"); // reads nothing
    EXPECT_EQ(shown(call("input", {s("? ")})), R"("hi")");
    EXPECT_EQ(shown(call("input", {n(1)})), "\"wide\u00a0 space\"");
    // With input switched off the prompt is still written, but the answer is empty and no line is
    // used up: the next read gets the long line. The setting outlasts the call, so it must be
    // switched on again for the reads that follow.
    set_console_input_enabled(false);
    EXPECT_EQ(shown(call("input", {s("off")})), R"("")"); // reads nothing either
    set_console_input_enabled(true);
    // Comparing sizes keeps a failure from printing 100000 characters.
    EXPECT_EQ(call("input", {s("")}).as_string().size(), long_line.size());
    EXPECT_EQ(shown(call("input", {s("")})), R"("")");
    EXPECT_EQ(shown(call("input", {s("")})), R"("last")");
    EXPECT_EQ(shown(call("input", {s("")})), R"("")"); // end of input
    // Prompts appear in their text form with nothing added, so "? ", 1 and "off" run together; the
    // call without an argument and the empty prompts write nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "? 1off");
}

} // namespace
} // namespace marrow
