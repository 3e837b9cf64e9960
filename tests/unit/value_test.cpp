// Runtime values: text and debug forms, type names and truth of every kind, copy-on-write
// independence, dict order, and nesting far deeper than any stack.
#include "interpreter/value.hpp"

#include "lexer/lexer.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace marrow {
namespace {

Value str(const char* text) {
    return Value::string(text);
}
Value num(std::int64_t n) {
    return Value::number(n);
}
Value flt(double x) {
    return Value::float_(x);
}

// Takes the list by value and moves it on, so a braced list at the call site becomes the payload
// directly.
Value array_of(ArrayItems items) {
    return Value::array(std::move(items));
}

// Entries go in through set, in the order given, which is the order the dict forms are expected to
// show.
Value dict_of(std::vector<std::pair<std::string, Value>> entries) {
    DictData data;
    for (auto& [key, value] : entries)
        data.set(key, std::move(value));
    return Value::dict(std::move(data));
}

// The keys of a dict in iteration order, joined by spaces.
std::string keys_of(const DictData& dict) {
    std::string out;
    for (const auto& entry : dict.entries)
        out.append(out.empty() ? "" : " ").append(entry.first);
    return out;
}

// "k" and the number.
std::string key_number(int n) {
    return fmt::format("k{}", n);
}

// The value of `def f(a, b) { break }`; it outlives the program it was parsed from.
Value function_value() {
    // The program is a local that dies on return, so the value must not depend on it for the
    // function node. The body is a lone break, which the debug form shows as [Break].
    ast::Program program = parse_program(tokenize("def f(a, b) { break }"), /*debug=*/false);
    return Value::function({ast::share(ast::get<ast::Function>(program[0]))});
}

// One value with its expected to_text, debug_text, type_name and is_truthy results.
struct FormCase {
    const char* why;
    Value value;
    std::string text;
    std::string debug;
    std::string_view type;
    bool truthy;
};

std::vector<FormCase> form_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The text form drops the fraction of a whole float and never uses an exponent: 1e300 is a 1
    // and 300 zeros, where the debug form says 1e300. False are zero of either type and sign,
    // false, null and errors; empty strings, arrays and dicts are true, and so is NaN.
    return {
        {"number", num(5), "5", "Number(5)", "number", true},
        {"zero is false", num(0), "0", "Number(0)", "number", false},
        {"most negative number", num(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808", "Number(-9223372036854775808)", "number", true},
        {"integral float", flt(7.0), "7", "Float(7.0)", "float", true},
        {"float sum", flt(0.1 + 0.2), "0.30000000000000004", "Float(0.30000000000000004)", "float",
         true},
        {"huge float", flt(1e300), std::string(300, '0').insert(0, "1"), "Float(1e300)", "float",
         true},
        {"tiny float", flt(2.5e-5), "0.000025", "Float(2.5e-5)", "float", true},
        {"zero float is false", flt(0.0), "0", "Float(0.0)", "float", false},
        {"negative zero is false", flt(-0.0), "-0", "Float(-0.0)", "float", false},
        {"NaN is true", flt(nan), "NaN", "Float(NaN)", "float", true},
        {"infinity", flt(inf), "inf", "Float(inf)", "float", true},
        {"negative infinity", flt(-inf), "-inf", "Float(-inf)", "float", true},
        {"string", str("hi"), "hi", R"(String("hi"))", "string", true},
        {"empty string is true", str(""), "", R"(String(""))", "string", true},
        {"escapes in debug only", str("a\"b\\\n"), "a\"b\\\n", R"(String("a\"b\\\n"))", "string",
         true},
        {"true", Value::boolean(true), "true", "Boolean(true)", "boolean", true},
        {"false", Value::boolean(false), "false", "Boolean(false)", "boolean", false},
        {"nested array", array_of({str("a"), num(1), array_of({flt(2.5), Value::null()})}),
         "[a, 1, [2.5, null]]", R"(Array([String("a"), Number(1), Array([Float(2.5), Null])]))",
         "array", true},
        {"empty array is true", array_of({}), "[]", "Array([])", "array", true},
        {"dict in insertion order", dict_of({{"b", num(1)}, {"a", array_of({str("x")})}}),
         "{b: 1, a: [x]}", R"(Dict({"b": Number(1), "a": Array([String("x")])}))", "dict", true},
        {"dict in array in dict", dict_of({{"k", array_of({dict_of({{"q", str("v")}})})}}),
         "{k: [{q: v}]}", R"(Dict({"k": Array([Dict({"q": String("v")})])}))", "dict", true},
        {"empty dict is true", dict_of({}), "{}", "Dict({})", "dict", true},
        {"function", function_value(), "<function>",
         R"(Function { params: ["a", "b"], body: [Break] })", "function", true},
        {"builtin", Value::builtin(intern("http.get")), "<builtin: http.get>",
         R"(BuiltinFunction { name: "http.get" })", "builtin function", true},
        {"rect", Value::rect({-1, 2, 3, 4294967295u}), "Rect(-1, 2, 3, 4294967295)",
         "Rect { x: -1, y: 2, w: 3, h: 4294967295 }", "rect", true},
        {"colour components are numbers", Value::color({0, 128, 255}), "Color(0, 128, 255)",
         "Color { r: 0, g: 128, b: 255 }", "color", true},
        {"circle", Value::circle({1, -2, 3}), "Circle(1, -2, 3)",
         "Circle { x: 1, y: -2, radius: 3 }", "circle", true},
        {"triangle", Value::triangle({0, 0, 1, 0, 0, -1}), "Triangle(0, 0, 1, 0, 0, -1)",
         "Triangle { x1: 0, y1: 0, x2: 1, y2: 0, x3: 0, y3: -1 }", "triangle", true},
        {"null is false", Value::null(), "null", "Null", "null", false},
        {"default value is null", Value(), "null", "Null", "null", false},
        {"error is false", Value::error("Division by zero"), "Error: Division by zero",
         R"(Error("Division by zero"))", "error", false},
    };
}

TEST(Value, FormsTypeNamesAndTruth) {
    for (const FormCase& c : form_cases()) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(to_text(c.value), c.text);
        EXPECT_EQ(debug_text(c.value), c.debug);
        EXPECT_EQ(type_name(c.value), c.type);
        EXPECT_EQ(is_truthy(c.value), c.truthy);
    }
}

// The REPL's echo: what a script would write, so that it reads back as the same value.
TEST(Value, CodeFormReadsLikeTheScript) {
    const double inf = std::numeric_limits<double>::infinity();
    // Unlike to_text, this form keeps types apart: 3.0 stays "3.0" next to the number 3, and the
    // string 7 is quoted. Strings inside arrays and dict keys are quoted and escaped too, so the
    // key q" becomes "q\"".
    const std::pair<Value, std::string_view> cases[] = {
        {num(49), "49"},
        {num(-7), "-7"},
        {flt(2.5), "2.5"},
        {flt(3.0), "3.0"},
        {flt(1e16), "10000000000000000.0"}, // no exponent form in the language
        {flt(2.5e-5), "0.000025"},
        {flt(-inf), "-inf"},
        {str("7"), R"("7")"},
        {str("a\"b\\\n\t"), R"("a\"b\\\n\t")"},
        {array_of({num(1), str("a")}), R"([1, "a"])"},
        {dict_of({{"k", Value::boolean(true)}, {"q\"", array_of({})}}),
         R"({"k": true, "q\"": []})"},
        {Value::null(), "null"},
        {function_value(), "<function>"},
        {Value::color({0, 128, 255}), "Color(0, 128, 255)"},
    };
    for (const auto& [value, code] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code_text(value), code);
    }
}

TEST(Value, AppendTextAddsToWhatIsThere) {
    // The text already in out stays in front, and the second call continues where the first
    // stopped. The float 2.0 adds just "2", as in to_text.
    std::string out = "x=";
    append_text(out, array_of({num(1), str("b")}));
    append_text(out, flt(2.0));
    EXPECT_EQ(out, "x=[1, b]2");
}

// A writer through one copy never shows in another: strings, arrays, dicts, and an array inside
// a shallow-copied array.
TEST(Value, WritesThroughACopyLeaveTheOriginal) {
    Value text = str("abc");
    Value text_copy = text;
    // Both values share one payload until here; asking for write access has to give text_copy its
    // own string first.
    text_copy.string_for_write() += "d";
    EXPECT_EQ(to_text(text), "abc");
    EXPECT_EQ(to_text(text_copy), "abcd");

    Value list = array_of({num(1), array_of({num(2)})});
    Value list_copy = list;
    // This separates only the outer array. The inner [2] is still shared by both lists.
    list_copy.array_for_write().push_back(num(3));
    // The inner array has to be separated in its turn, or the 4 would show up in list as well. The
    // result is [1, [2, 4], 3] against an unchanged [1, [2]].
    list_copy.array_for_write()[1].array_for_write().push_back(num(4));
    EXPECT_EQ(to_text(list), "[1, [2]]");
    EXPECT_EQ(to_text(list_copy), "[1, [2, 4], 3]");

    Value dict = dict_of({{"a", num(1)}});
    Value dict_copy = dict;
    // The first write replaces an existing key and the second adds a new one; neither may reach
    // the original dict.
    dict_copy.dict_for_write().set("a", num(2));
    dict_copy.dict_for_write().set("b", num(3));
    EXPECT_EQ(to_text(dict), "{a: 1}");
    EXPECT_EQ(to_text(dict_copy), "{a: 2, b: 3}");
}

// The payload of an unshared value is written in place: what makes `a = push(a, x)` O(1).
TEST(Value, UnsharedWritersDoNotCopy) {
    Value list = array_of({num(1)});
    // The address of the list object inside the payload serves as its identity: if it is the same
    // later, the payload was not copied.
    const ArrayItems* before = &list.as_array();
    {
        // While reader lives there are two owners, so a write to list would have to copy. The end
        // of the block leaves list alone again.
        Value reader = list;
        EXPECT_FALSE(list.is_unshared());
    }
    EXPECT_TRUE(list.is_unshared());
    // Growth may move the elements to other storage, but the list object itself has to stay where
    // it was.
    list.array_for_write().push_back(num(2));
    EXPECT_EQ(&list.as_array(), before);

    // A move hands over the payload without copying it and leaves the source as null, which the
    // next check reads on purpose.
    Value moved = std::move(list);
    EXPECT_TRUE(list.is_null());
    EXPECT_EQ(&moved.as_array(), before);
}

// A move assignment from the value itself keeps it, and one from inside the old payload takes
// the element before the payload goes.
TEST(Value, MoveAssignmentFromItselfOrItsOwnPayload) {
    Value text = str("kept");
    Value& same = text;
    // Source and target are one object here. An assignment that released the old payload before
    // taking the new one would lose the string.
    text = std::move(same);
    EXPECT_EQ(to_text(text), "kept");

    Value list = array_of({str("inner"), num(2)});
    // The source is an element of the very payload being replaced. Releasing the array first would
    // destroy "inner" before it was taken.
    list = std::move(list.array_for_write()[0]);
    EXPECT_EQ(to_text(list), "inner");
}

// Sizes on both sides of the switch from scanning to the hash index.
TEST(Value, DictKeepsFirstInsertionPlaceAndReplacesInPlace) {
    for (int size : {3, 8, 9, 200}) {
        SCOPED_TRACE(size);
        DictData dict;
        std::string expected_keys;
        // Keys in a scrambled order; every third key is set twice.
        for (int i = 0; i < size; ++i) {
            // 7919 shares no factor with any of the sizes, so the products hit each key number
            // exactly once. For size 8 it leaves remainder 7, which gives the order k0, k7, k6 and
            // so on down to k1.
            std::string key = key_number((i * 7919) % size);
            dict.set(key, num(i));
            expected_keys.append(i == 0 ? "" : " ").append(key);
        }
        // These keys exist already. expected_keys is not extended, so the checks below fail if a
        // second set moves an entry or adds another.
        for (int i = 0; i < size; i += 3)
            dict.set(key_number((i * 7919) % size), str("again"));
        EXPECT_EQ(dict.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(keys_of(dict), expected_keys);
        for (int i = 0; i < size; ++i) {
            const Value* found = dict.find(key_number((i * 7919) % size));
            ASSERT_NE(found, nullptr) << i;
            // Indices 0, 3, 6 and so on were overwritten in the second pass; the others still hold
            // the number i from the first.
            EXPECT_EQ(to_text(*found), i % 3 == 0 ? "again" : std::to_string(i));
        }
        EXPECT_EQ(dict.find("missing"), nullptr);
        EXPECT_EQ(dict.find(""), nullptr);

        // A copy indexes on its own.
        DictData copy = dict;
        // The new key must be found through the copy only, so lookups in the copy and in the
        // original may not share state that set changes.
        copy.set("new", num(-1));
        EXPECT_EQ(dict.find("new"), nullptr);
        ASSERT_NE(copy.find("new"), nullptr);
        EXPECT_EQ(copy.size(), dict.size() + 1);
    }
}

TEST(Value, DictFindsEntriesAppendedDirectly) {
    DictData dict;
    for (int i = 0; i < 20; ++i)
        dict.set(key_number(i), num(i));
    // Writing to entries goes around set, so anything built for lookup over the first 20 keys does
    // not know this one. find has to notice the difference and still return it.
    dict.entries.emplace_back("late", num(99));
    ASSERT_NE(dict.find("late"), nullptr);
    EXPECT_EQ(dict.find("late")->as_number(), 99);
    // A set after the direct append must take in both new keys without losing the older ones,
    // hence the check of k7 at the end.
    dict.set("later", num(100));
    EXPECT_EQ(dict.find("late")->as_number(), 99);
    EXPECT_EQ(dict.find("later")->as_number(), 100);
    EXPECT_EQ(dict.find("k7")->as_number(), 7);
}

// A read at a position hint finds its key there only when the key is the same to the last byte:
// keys of every length up to past eight bytes, against keys one byte different at each place.
TEST(Value, DictHintMatchesOnlyTheSameKey) {
    for (std::size_t length = 0; length <= 19; ++length) {
        SCOPED_TRACE(length);
        std::string key;
        for (std::size_t i = 0; i < length; ++i)
            key += static_cast<char>('a' + i);
        DictData dict;
        // This entry takes position 0, so the key under test is at position 1, the only hint that
        // may succeed below.
        dict.set("first", num(1));
        dict.set(key, num(2));
        // The hit has to be the same entry that find returns, not merely an equal value.
        EXPECT_EQ(dict.at_hint(key, 1), dict.find(key));
        // A hint is checked and not searched from: the key exists, but not at position 0, so the
        // answer is null.
        EXPECT_EQ(dict.at_hint(key, 0), nullptr);
        // The dict has two entries, so position 2 is just past the end and must give null without
        // being read.
        EXPECT_EQ(dict.at_hint(key, 2), nullptr);
        // A key with one more byte shares the whole stored key as its prefix, so the lengths have
        // to be compared too.
        EXPECT_EQ(dict.at_hint(key + "z", 1), nullptr);
        // substr(1) throws on an empty string, so length 0 leaves out the shortened key.
        if (length > 0) {
            EXPECT_EQ(dict.at_hint(key.substr(1), 1), nullptr);
        }
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = key;
            // The keys use lower-case letters from a to s only, so a capital Z differs at
            // whichever place it is put.
            other[at] = 'Z';
            EXPECT_EQ(dict.at_hint(other, 1), nullptr) << other;
        }
    }
}

// Arrays and dicts nested a million levels deep render, copy and die without recursion.
TEST(Value, DeepNestingNeedsNoStack) {
    constexpr std::size_t depth = 1'000'000;
    Value nested = array_of({});
    Value middle;
    for (std::size_t i = 0; i < depth; ++i) {
        // The list is built by moving: each level then has the next one as its sole owner, and no
        // step copies what is already nested.
        ArrayItems items;
        items.push_back(std::move(nested));
        nested = Value::array(std::move(items));
        // From here middle shares the inner half of the chain. It has 500,001 wrappers around the
        // empty array, so 500,002 pairs of brackets.
        if (i == depth / 2)
            middle = nested;
    }
    std::string text = to_text(nested);
    // A million wrappers around one empty array make 1,000,001 arrays with two brackets each,
    // 2,000,002 characters.
    ASSERT_EQ(text.size(), 2 * (depth + 1));
    EXPECT_EQ(text.substr(0, 4), "[[[[");
    EXPECT_EQ(text.substr(text.size() - 4), "]]]]");
    std::string debug = debug_text(nested);
    // sizeof counts the closing NUL of the literal, hence the minus one: 9 characters for each
    // array.
    EXPECT_EQ(debug.size(), (depth + 1) * (sizeof "Array([])" - 1));

    Value copy = nested;
    // Only the outermost array is separated by this write; the whole chain below it now belongs to
    // nested and copy together.
    copy.array_for_write().push_back(num(1));
    EXPECT_EQ(to_text(nested).size(), text.size());
    // This drops one outer array, as copy still holds the chain. The next assignment releases the
    // chain itself, a level at a time down to the array that middle keeps alive.
    nested = Value();
    copy = Value();
    EXPECT_EQ(to_text(middle).size(), 2 * (depth / 2 + 2)); // still whole after the outer died

    constexpr std::size_t dict_depth = depth / 4;
    Value dicts = dict_of({});
    for (std::size_t i = 0; i < dict_depth; ++i) {
        DictData data;
        data.set("k", std::move(dicts));
        // A second entry after the nested one means each level still has text to write once its
        // inner dict is finished.
        data.set("n", num(1));
        dicts = Value::dict(std::move(data));
    }
    // Each level adds the 11 characters of "{k: , n: 1}" and the innermost dict adds "{}": 250,000
    // levels give 2,750,002.
    EXPECT_EQ(to_text(dicts).size(), dict_depth * (sizeof "{k: , n: 1}" - 1) + 2);
}

// The element list against std::vector over random operations, with elements of the list itself
// as arguments (an insert or push of an element that growth moves) and lists past the size of the
// payload lists, so that growth goes through realloc.
TEST(Value, ElementListsBehaveAsVectors) {
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing step
    // number can be reproduced.
    std::mt19937 random(12345);
    // Gives 0 to n - 1. n must not be 0, so callers either test for an empty list or pass a count
    // plus one.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    ArrayItems items;
    std::vector<Value> model;
    // Elements are compared by their text. The capacity may differ from the vector's and only has
    // to cover the size.
    const auto same = [&](int step) {
        ASSERT_EQ(items.size(), model.size()) << "step " << step;
        ASSERT_GE(items.capacity(), items.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(to_text(items[i]), to_text(model[i])) << "step " << step << " at " << i;
    };
    for (int step = 0; step < 20000; ++step) {
        const Value made = step % 3 == 0 ? num(step) : str(fmt::format("s{}", step).c_str());
        const std::size_t n = model.size();
        // Draws of 11 to 13 reach the default case, which removes half of the list. They are
        // possible only above 300 elements and keep repeated doubling by resize in check.
        switch (pick(n > 300 ? 14 : 11)) {
        case 0:
        case 1:
            items.push_back(made);
            model.push_back(made);
            break;
        case 2:
            if (n != 0) {
                const std::size_t k = pick(n);
                items.push_back(items[k]); // may move the element it copies
                // The model is given a separate copy, so only the list under test has to cope with
                // an argument out of its own storage.
                model.push_back(Value(model[k]));
            }
            break;
        case 3: {
            // One more than the size is drawn from, so inserting at the very end is included.
            const std::size_t at = pick(n + 1);
            if (n != 0 && step % 2 == 0) {
                const std::size_t k = pick(n);
                // Opening the gap shifts the elements from at onwards, and growth moves them all.
                // The value inserted has to be what items[k] held before either.
                items.insert(items.begin() + at, items[k]);
                model.insert(model.begin() + at, Value(model[k]));
            } else {
                items.insert(items.begin() + at, made);
                model.insert(model.begin() + at, made);
            }
            break;
        }
        case 4:
            if (n != 0) {
                // to lies between from and n, so empty ranges and ranges up to the end both occur.
                // With n = 5 and from = 3, to is 3, 4 or 5.
                const std::size_t from = pick(n), to = from + pick(n - from + 1);
                items.erase(items.begin() + from, items.begin() + to);
                model.erase(model.begin() + from, model.begin() + to);
            }
            break;
        case 5:
            if (n != 0) {
                items.pop_back();
                model.pop_back();
            }
            break;
        case 6: {
            // Counts run from 0 to 2n + 39, so this both shrinks and grows the list, and an empty
            // list can grow as well.
            const std::size_t count = pick(2 * n + 40);
            items.resize(count, n != 0 ? items[0] : made); // an element of its own
            model.resize(count, n != 0 ? Value(model[0]) : made);
            break;
        }
        case 7: {
            const std::size_t from = pick(n + 1), to = from + pick(n - from + 1);
            const std::size_t at = pick(n + 1);
            // The source range is part of the same list and may lie on either side of the
            // insertion point or across it.
            items.insert(items.begin() + at, items.begin() + from, items.begin() + to);
            // std::vector does not allow a range of its own elements as the argument, so the model
            // inserts from a copy.
            const std::vector<Value> part(model.begin() + from, model.begin() + to);
            model.insert(model.begin() + at, part.begin(), part.end());
            break;
        }
        case 8:
            // Reserving, like shrinking below, must leave the elements alone, so the model has no
            // matching step.
            items.reserve(n + pick(100));
            break;
        case 9:
            items.shrink_to_fit();
            break;
        case 10: {
            ArrayItems copy = items;
            items = std::move(copy);
            const std::size_t from = pick(n + 1);
            // Assigning a list its own tail amounts to erasing the front: [a, b, c] with from = 1
            // becomes [b, c]. With from equal to n nothing is left.
            items.assign(items.begin() + from, items.end());
            model.erase(model.begin(), model.begin() + from);
            break;
        }
        default:
            items.erase(items.begin(), items.begin() + n / 2);
            model.erase(model.begin(), model.begin() + n / 2);
            break;
        }
        // Comparing after each operation ties a difference to the step that caused it.
        same(step);
    }
    items.clear();
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace marrow
