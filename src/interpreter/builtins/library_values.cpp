// The library's functions on values of any kind, and the assertions of test scripts.
#include "interpreter/builtins/library_groups.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/number_text.hpp"

#include <fmt/format.h>
#include <string>

namespace marrow {

// Compares script values by content, writes them as text, and answers kind checks and assertions
// from scripts. values_equal and append_written both recurse through arrays and dicts;
// assert_equal joins the two, comparing first and writing out both values only when they differ. A
// failed assertion comes back as an error value, not a C++ exception. Scripts may pass too few
// arguments, so each library function checks the count before it reads one.
bool values_equal(const Value& a, const Value& b) {
    const bool a_numeric = a.is(ValueKind::Number) || a.is(ValueKind::Float);
    const bool b_numeric = b.is(ValueKind::Number) || b.is(ValueKind::Float);
    // Two integers are compared as integers, before the path through double: 9007199254740993 and
    // 9007199254740992 would become the same double and pass as equal.
    if (a.is(ValueKind::Number) && b.is(ValueKind::Number))
        return a.as_number() == b.as_number();
    if (a_numeric && b_numeric) {
        const double x = a.is(ValueKind::Float) ? a.as_float() : static_cast<double>(a.as_number());
        const double y = b.is(ValueKind::Float) ? b.as_float() : static_cast<double>(b.as_number());
        return floats_equal(x, y);
    }
    // Mixed integer and float pairs have already returned, so kinds that differ here make the
    // values unequal, as with 1 and true.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ValueKind::String:
        return a.as_string() == b.as_string();
    case ValueKind::Boolean:
        return a.as_bool() == b.as_bool();
    case ValueKind::Null:
        return true;
    case ValueKind::Array: {
        const auto& x = a.as_array();
        const auto& y = b.as_array();
        if (x.size() != y.size())
            return false;
        // Elements follow the same rules as top-level values, so [1] equals [1.0].
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!values_equal(x[i], y[i]))
                return false;
        return true;
    }
    case ValueKind::Dict: {
        const DictData& x = a.as_dict();
        const DictData& y = b.as_dict();
        if (x.size() != y.size())
            return false;
        // Entries are matched by key, so their order does not matter. The size check above is what
        // catches a key that only b has.
        for (const auto& [key, value] : x.entries) {
            const Value* other = y.find(key);
            if (other == nullptr || !values_equal(value, *other))
                return false;
        }
        return true;
    }
    case ValueKind::Color:
        return a.as_color().r == b.as_color().r && a.as_color().g == b.as_color().g &&
               a.as_color().b == b.as_color().b;
    case ValueKind::Error:
        return a.error_message() == b.error_message();
    default:
        // The remaining kinds have no content comparison here: two such values are equal only when
        // they share one payload.
        return a.shares_payload_with(b);
    }
}

namespace library {
namespace {

// Appends to one shared buffer, so nested values need no temporary strings. Strings and dict keys
// are quoted at every depth, which keeps the string "1" distinct from the number 1.
void append_written(std::string& out, const Value& value) {
    switch (value.kind()) {
    case ValueKind::String:
        out += quoted_text(value.as_string());
        return;
    case ValueKind::Float:
        out += float_debug_text(value.as_float());
        return;
    case ValueKind::Array: {
        out += '[';
        bool first = true;
        for (const Value& item : value.as_array()) {
            if (!first)
                out += ", ";
            first = false;
            append_written(out, item);
        }
        out += ']';
        return;
    }
    case ValueKind::Dict: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.as_dict().entries) {
            if (!first)
                out += ", ";
            first = false;
            out += quoted_text(key);
            out += ": ";
            append_written(out, item);
        }
        out += '}';
        return;
    }
    default:
        append_text(out, value);
    }
}

} // namespace

std::string written_text(const Value& value) {
    std::string out;
    append_written(out, value);
    return out;
}

Value is_error(std::span<Value> args, LibraryHost&) {
    return Value::boolean(!args.empty() && args[0].is_error());
}

Value is_null(std::span<Value> args, LibraryHost&) {
    return Value::boolean(!args.empty() && args[0].is_null());
}

// Looks at the kind, not the numeric value: an integer such as 1 gives false.
Value is_float(std::span<Value> args, LibraryHost&) {
    return Value::boolean(!args.empty() && args[0].is(ValueKind::Float));
}

Value is_bool(std::span<Value> args, LibraryHost&) {
    return Value::boolean(!args.empty() && args[0].is(ValueKind::Boolean));
}

// error_message(e): the message an error value carries; null for any other value.
Value error_message(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is_error())
        return Value::null();
    return Value::string(args[0].error_message());
}

// assert(condition, message): null when the condition is truthy, else an error value that
// carries the message.
Value assert_(std::span<Value> args, LibraryHost&) {
    // A call without arguments counts as a failure too, and gets the plain message below.
    if (!args.empty() && is_truthy(args[0]))
        return Value::null();
    if (args.size() < 2)
        return Value::error("Assertion failed");
    std::string message = "Assertion failed: ";
    append_text(message, args[1]);
    return Value::error(std::move(message));
}

// assert_equal(actual, expected): null when they are equal, else an error value that shows
// both as a script writes them.
Value assert_equal(std::span<Value> args, LibraryHost&) {
    // A missing argument is compared as null, so assert_equal(null) passes.
    const Value actual = args.size() > 0 ? args[0] : Value();
    const Value expected = args.size() > 1 ? args[1] : Value();
    if (values_equal(actual, expected))
        return Value::null();
    // The expected value is the second argument but is named first: assert_equal(2, 3) reports
    // "expected 3, got 2".
    return Value::error(fmt::format("Assertion failed: expected {}, got {}", written_text(expected),
                                    written_text(actual)));
}

} // namespace library
} // namespace marrow
