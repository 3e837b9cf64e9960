// The general core builtins: console, strings, arrays, arithmetic, random numbers and type tests.
// Every one of them answers missing or unsuitable arguments with null and ignores surplus ones;
// none prints an error, and no argument (huge counts, invalid UTF-8, NaN) makes one fail.
//
// Builtins own their arguments. push, pop and reverse move the array out of its argument and
// write through array_for_write(), so `a = push(a, x)` appends in place when the caller handed
// over the only reference, and copies only when the array really is shared.
#include "interpreter/builtins/arguments.hpp"
#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/case_mapping.hpp"
#include "support/convert.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/text_file.hpp"
#include "support/utf8_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <unordered_map>
#include <vector>

namespace marrow {
namespace {

bool console_input_on = true;

// ---- Argument conversions ----

// A Float as it is, a Number rounded to the nearest double; other kinds have no float.
std::optional<double> float_arg(const Value& value) {
    if (value.is(ValueKind::Float))
        return value.as_float();
    if (value.is(ValueKind::Number))
        return static_cast<double>(value.as_number());
    return std::nullopt;
}

// ---- UTF-8 ----

// The byte offset reached after stepping over up to `count` characters from `at`.
std::size_t skip_chars(std::string_view text, std::size_t at, std::uint64_t count) {
    for (; count > 0 && at < text.size(); --count)
        at += decode_utf8(text, at).length;
    return at;
}

// ---- Random numbers ----

// xoshiro256**: 256 bits of state, seeded once per thread from the operating system.
class RandomGenerator {
  public:
    RandomGenerator() {
        if (!seed_from_os())
            seed_from_clock();
        if (state_[0] == 0 && state_[1] == 0 && state_[2] == 0 && state_[3] == 0)
            state_[0] = 1; // the one state the generator never leaves
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    bool seed_from_os() {
        auto* bytes = reinterpret_cast<unsigned char*>(state_.data());
        std::size_t filled = 0;
        while (filled < sizeof state_) {
            const ssize_t got = getrandom(bytes + filled, sizeof state_ - filled, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            filled += static_cast<std::size_t>(got);
        }
        return true;
    }

    // Only when the system has no random source to offer: splitmix64 over the clock and an
    // address, which differ between runs and threads.
    void seed_from_clock() {
        std::uint64_t x = static_cast<std::uint64_t>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          reinterpret_cast<std::uintptr_t>(this);
        for (std::uint64_t& word : state_) {
            x += 0x9E3779B97F4A7C15;
            std::uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
            word = z ^ (z >> 31);
        }
    }

    std::array<std::uint64_t, 4> state_{};
};

std::uint64_t random_bits() {
    thread_local RandomGenerator generator;
    return generator.next();
}

// ---- The builtins, in table order ----

// print(values...): each text form on a line of its own, written at once.
Value print(std::span<Value> args, BuiltinContext&) {
    std::string text;
    for (const Value& arg : args) {
        append_text(text, arg);
        text += '\n';
    }
    write_out(text);
    return Value::null();
}

// input(prompt): one line of standard input, decoded as UTF-8 and trimmed; "" at end of input.
// A line beyond the string size limit is the error "Line too long".
Value input(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::null();
    std::string prompt;
    write_out(text_of(args[0], prompt));
    flush_out();
    if (!console_input_on)
        return Value::string("");
    std::string line;
    const LineRead read = read_line(stdin, line, max_string_bytes);
    if (read != LineRead::too_long && ::ferror(stdin) != 0 && interrupt_requested())
        return Value::error("Interrupted"); // the caller stops; no statement sees this value
    if (read == LineRead::no_memory)
        return Value::error("Out of memory");
    if (read == LineRead::too_long)
        return Value::error("Line too long");
    try {
        // Text from outside: invalid bytes become U+FFFD before anything sees them.
        if (!is_valid_utf8(line))
            line = to_valid_utf8(line);
        if (line.size() > max_string_bytes)
            return Value::error("Line too long");
        std::string_view kept = trim_unicode_whitespace(line);
        const auto begin = static_cast<std::size_t>(kept.data() - line.data());
        line.erase(begin + kept.size());
        line.erase(0, begin);
    } catch (const std::bad_alloc&) {
        return Value::error("Out of memory");
    }
    return Value::string(std::move(line));
}

// len(s | array | dict): bytes, elements or entries.
Value len(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::null();
    return length_of(args[0]);
}

Value upper(std::span<Value> args, BuiltinContext&) {
    if (args.empty() || !args[0].is(ValueKind::String))
        return Value::null();
    return Value::string(to_upper_case(args[0].as_string()));
}

Value lower(std::span<Value> args, BuiltinContext&) {
    if (args.empty() || !args[0].is(ValueKind::String))
        return Value::null();
    return Value::string(to_lower_case(args[0].as_string()));
}

// slice(s, start, end): skip `start` characters, then take `end - start`, both read as unsigned
// 64-bit counts, so a negative start skips everything and end below start takes everything.
Value slice(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 3)
        return Value::null();
    const std::optional<std::int64_t> start = integer_of(args[1]);
    const std::optional<std::int64_t> end = integer_of(args[2]);
    if (!start || !end || !args[0].is(ValueKind::String))
        return Value::null();
    const std::uint64_t skip = static_cast<std::uint64_t>(*start);
    const std::uint64_t take = static_cast<std::uint64_t>(*end) - skip; // wraps by design
    const std::string_view text = args[0].as_string();
    const std::size_t from = skip_chars(text, 0, skip);
    const std::size_t to = skip_chars(text, from, take);
    return Value::string(std::string(text.substr(from, to - from)));
}

// contains(a, b): the text form of b occurs in the text form of a.
Value contains(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::null();
    std::string a_storage, b_storage;
    const std::string_view a = text_of(args[0], a_storage);
    const std::string_view b = text_of(args[1], b_storage);
    return Value::boolean(a.find(b) != std::string_view::npos);
}

// split(a, b): the text form of a cut at each non-overlapping occurrence of the text form of b,
// from the left. The empty separator cuts at every character boundary, both ends included.
Value split(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::null();
    std::string text_storage, separator_storage;
    const std::string_view text = text_of(args[0], text_storage);
    const std::string_view separator = text_of(args[1], separator_storage);
    ArrayItems pieces;
    if (separator.empty()) {
        // One Value per character and nothing more: the array is made at its size, a one-byte
        // character is a shared string, and a longer one is made once per call and then shared.
        std::size_t count = 2;
        for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length)
            ++count;
        pieces.reserve(count);
        std::unordered_map<std::string_view, Value> made;
        pieces.push_back(Value::string(""));
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size = decode_utf8(text, at).length;
            const std::string_view character = text.substr(at, size);
            if (size == 1) {
                pieces.push_back(Value::string(std::string(character)));
            } else {
                auto [entry, added] = made.try_emplace(character);
                if (added)
                    entry->second = Value::string(std::string(character));
                pieces.push_back(entry->second);
            }
            at += size;
        }
        pieces.push_back(Value::string(""));
        return Value::array(std::move(pieces));
    }
    // Counted first: the array is made at its size once, not grown by copies through ever
    // larger blocks.
    std::size_t count = 1;
    if (separator.size() == 1)
        count += static_cast<std::size_t>(std::count(text.begin(), text.end(), separator[0]));
    else
        for (std::size_t at = 0; (at = text.find(separator, at)) != std::string_view::npos;
             at += separator.size())
            ++count;
    pieces.reserve(count);
    std::size_t from = 0;
    for (std::size_t found; (found = text.find(separator, from)) != std::string_view::npos;) {
        pieces.push_back(Value::string(std::string(text.substr(from, found - from))));
        from = found + separator.size();
    }
    pieces.push_back(Value::string(std::string(text.substr(from))));
    return Value::array(std::move(pieces));
}

// concat(values...): the text forms joined with nothing between.
Value concat(std::span<Value> args, BuiltinContext&) {
    std::string text;
    for (const Value& arg : args)
        append_text(text, arg);
    return Value::string(std::move(text));
}

// push(array, x): the array with x appended.
Value push(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2 || !args[0].is(ValueKind::Array))
        return Value::null();
    Value array = std::move(args[0]);
    array.array_for_write().push_back(std::move(args[1]));
    return array;
}

// pop(array): the last element; null for an empty array. Copying one element is all it takes.
Value pop(std::span<Value> args, BuiltinContext&) {
    if (args.empty() || !args[0].is(ValueKind::Array) || args[0].as_array().empty())
        return Value::null();
    return args[0].as_array().back();
}

// reverse(array): the array in reverse order.
Value reverse(std::span<Value> args, BuiltinContext&) {
    if (args.empty() || !args[0].is(ValueKind::Array))
        return Value::null();
    Value array = std::move(args[0]);
    ArrayItems& items = array.array_for_write();
    std::reverse(items.begin(), items.end());
    return array;
}

// abs(x): same kind. The most negative integer wraps to itself; a float loses its sign bit only.
Value abs(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::null();
    if (args[0].is(ValueKind::Number)) {
        const std::int64_t n = args[0].as_number();
        return Value::number(n < 0 ? wrapping_neg(n) : n);
    }
    if (args[0].is(ValueKind::Float))
        return Value::float_(std::fabs(args[0].as_float()));
    return Value::null();
}

Value sqrt(std::span<Value> args, BuiltinContext&) {
    const std::optional<double> x = args.empty() ? std::nullopt : float_arg(args[0]);
    return x ? Value::float_(std::sqrt(*x)) : Value::null();
}

Value pow(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::null();
    const std::optional<double> base = float_arg(args[0]);
    const std::optional<double> exponent = float_arg(args[1]);
    return base && exponent ? Value::float_(std::pow(*base, *exponent)) : Value::null();
}

// min and max: a fold over the numeric arguments as floats, from the first one; others are
// skipped. max keeps r only when r > x; min takes x only when r > x. So NaN handling follows
// the comparison: a NaN is replaced by max and kept by min.
Value fold_numeric(std::span<Value> args, bool keep_larger) {
    if (args.size() < 2)
        return Value::null();
    std::optional<double> result;
    for (const Value& arg : args) {
        const std::optional<double> x = float_arg(arg);
        if (!x)
            continue;
        if (!result || (keep_larger ? !(*result > *x) : *result > *x))
            result = x;
    }
    return result ? Value::float_(*result) : Value::null();
}

Value min(std::span<Value> args, BuiltinContext&) {
    return fold_numeric(args, /* keep_larger= */ false);
}

Value max(std::span<Value> args, BuiltinContext&) {
    return fold_numeric(args, /* keep_larger= */ true);
}

// floor, ceil and round: float conversion, rounding, then saturating integer conversion.
template <double (*Round)(double)> Value round_to_integer(std::span<Value> args) {
    const std::optional<double> x = args.empty() ? std::nullopt : float_arg(args[0]);
    return x ? Value::number(saturating_int(Round(*x))) : Value::null();
}

double round_down(double x) {
    return std::floor(x);
}
double round_up(double x) {
    return std::ceil(x);
}
double round_half_away(double x) {
    return std::round(x);
}

Value floor(std::span<Value> args, BuiltinContext&) {
    return round_to_integer<round_down>(args);
}

Value ceil(std::span<Value> args, BuiltinContext&) {
    return round_to_integer<round_up>(args);
}

Value round(std::span<Value> args, BuiltinContext&) {
    return round_to_integer<round_half_away>(args);
}

// random(): 53 random bits as a float in [0, 1).
Value random(std::span<Value>, BuiltinContext&) {
    return Value::float_(static_cast<double>(random_bits() >> 11) * 0x1p-53);
}

// random_range(lo, hi): uniform in [lo, hi); null unless hi > lo.
Value random_range(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::null();
    const std::optional<std::int64_t> lo = integer_of(args[0]);
    const std::optional<std::int64_t> hi = integer_of(args[1]);
    if (!lo || !hi || *hi <= *lo)
        return Value::null();
    // In unsigned arithmetic the span of INT64_MIN to INT64_MAX still fits.
    const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
    // The lowest 2^64 mod span draws would make the small offsets more likely: draw again.
    const std::uint64_t reject_below = (0 - span) % span;
    std::uint64_t bits = random_bits();
    while (bits < reject_below)
        bits = random_bits();
    return Value::number(static_cast<std::int64_t>(static_cast<std::uint64_t>(*lo) + bits % span));
}

// typeof has its own words: functions, builtins and shapes are all "unknown".
Value typeof_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::null();
    switch (args[0].kind()) {
    case ValueKind::Number:
        return Value::string("number");
    case ValueKind::Float:
        return Value::string("float");
    case ValueKind::String:
        return Value::string("string");
    case ValueKind::Boolean:
        return Value::string("boolean");
    case ValueKind::Array:
        return Value::string("array");
    case ValueKind::Dict:
        return Value::string("dict");
    case ValueKind::Null:
        return Value::string("null");
    default:
        return Value::string("unknown");
    }
}

// The type tests answer false, not null, when the argument is missing.
Value is_number(std::span<Value> args, BuiltinContext&) {
    return Value::boolean(!args.empty() &&
                          (args[0].is(ValueKind::Number) || args[0].is(ValueKind::Float)));
}

Value is_string(std::span<Value> args, BuiltinContext&) {
    return Value::boolean(!args.empty() && args[0].is(ValueKind::String));
}

Value is_array(std::span<Value> args, BuiltinContext&) {
    return Value::boolean(!args.empty() && args[0].is(ValueKind::Array));
}

Value is_dict(std::span<Value> args, BuiltinContext&) {
    return Value::boolean(!args.empty() && args[0].is(ValueKind::Dict));
}

constexpr BuiltinEntry core_table[] = {
    {"print",
     print,
     {"values...", "null", "Writes the text form of each value on a line of its own.",
      "print(\"total:\", 42)"}},
    {"input",
     input,
     {"prompt", "String, or null",
      "Writes the prompt, reads one line of standard input and gives it with white space "
      "removed at both ends; \"\" at the end of input (read_line tells the two apart).",
      "let name = input(\"Name: \");"}},
    {"len",
     len,
     {"value", "Number, or null",
      "The bytes of a string, the elements of an array or the entries of a dict.",
      "len(\"héllo\")  # 6"}},
    {"upper",
     upper,
     {"text", "String, or null", "The text in upper case (full Unicode mapping).",
      "upper(\"straße\")  # \"STRASSE\""}},
    {"lower",
     lower,
     {"text", "String, or null", "The text in lower case (full Unicode mapping).",
      "lower(\"ABC\")  # \"abc\""}},
    {"slice",
     slice,
     {"text, start, end", "String, or null",
      "The characters from start up to end (counted in characters from 0); a negative start "
      "gives \"\", an end below start everything from start on.",
      "slice(\"hello\", 1, 3)  # \"el\""}},
    {"contains",
     contains,
     {"value, part", "Boolean, or null",
      "Whether the text form of part occurs in the text form of value.",
      "contains(\"marrow\", \"row\")  # true"}},
    {"split",
     split,
     {"text, separator", "Array, or null",
      "The text cut at each occurrence of the separator (empty pieces kept); an empty "
      "separator cuts between all characters.",
      "split(\"a,b,,c\", \",\")  # [\"a\", \"b\", \"\", \"c\"]"}},
    {"concat",
     concat,
     {"values...", "String", "The text forms of the values joined with nothing between.",
      "concat(\"a\", 1, true)  # \"a1true\""}},
    {"push",
     push,
     {"array, value", "Array, or null",
      "The array with the value appended; `a = push(a, x)` appends in place.",
      "push([1, 2], 3)  # [1, 2, 3]"}},
    {"pop",
     pop,
     {"array", "any value, or null",
      "The last element (the array itself is unchanged); null for an empty array.",
      "pop([1, 2])  # 2"}},
    {"reverse",
     reverse,
     {"array", "Array, or null", "The array in reverse order.", "reverse([1, 2, 3])  # [3, 2, 1]"}},
    {"abs",
     abs,
     {"number", "Number or Float, or null", "The absolute value, of the same kind.",
      "abs(-2.5)  # 2.5"}},
    {"sqrt",
     sqrt,
     {"number", "Float, or null", "The square root; NaN for a negative number.", "sqrt(16)  # 4"}},
    {"pow",
     pow,
     {"base, exponent", "Float, or null", "base raised to exponent, as floats.",
      "pow(2, 10)  # 1024"}},
    {"min",
     min,
     {"values...", "Float, or null",
      "The smallest of the numeric arguments (others are skipped); null for fewer than two "
      "arguments or none numeric.",
      "min(3, 1, 2)  # 1"}},
    {"max",
     max,
     {"values...", "Float, or null",
      "The largest of the numeric arguments (others are skipped); null for fewer than two "
      "arguments or none numeric.",
      "max(3, 1, 2)  # 3"}},
    {"floor",
     floor,
     {"number", "Number, or null", "Rounded down to an integer (saturating at 64 bits).",
      "floor(-2.5)  # -3"}},
    {"ceil",
     ceil,
     {"number", "Number, or null", "Rounded up to an integer (saturating at 64 bits).",
      "ceil(-2.5)  # -2"}},
    {"round",
     round,
     {"number", "Number, or null", "Rounded to the nearest integer, halves away from zero.",
      "round(2.5)  # 3"}},
    {"random",
     random,
     {"", "Float", "A random float in [0, 1), from a generator seeded by the system.",
      "let roll = random();"}},
    {"random_range",
     random_range,
     {"low, high", "Number, or null", "A random integer in [low, high); null unless high > low.",
      "random_range(1, 7)  # a die"}},
    {"typeof",
     typeof_,
     {"value", "String, or null",
      "\"number\", \"float\", \"string\", \"boolean\", \"array\", \"dict\", \"null\", or "
      "\"unknown\" (functions, shapes).",
      "typeof(1.5)  # \"float\""}},
    {"is_number",
     is_number,
     {"value", "Boolean", "Whether the value is a number or a float.", "is_number(2.5)  # true"}},
    {"is_string",
     is_string,
     {"value", "Boolean", "Whether the value is a string.", "is_string(\"a\")  # true"}},
    {"is_array",
     is_array,
     {"value", "Boolean", "Whether the value is an array.", "is_array([])  # true"}},
    {"is_dict",
     is_dict,
     {"value", "Boolean", "Whether the value is a dict.", "is_dict({})  # true"}},
};

} // namespace

Value length_of(const Value& v) {
    switch (v.kind()) {
    case ValueKind::String:
        return Value::number(static_cast<std::int64_t>(v.as_string().size()));
    case ValueKind::Array:
        return Value::number(static_cast<std::int64_t>(v.as_array().size()));
    case ValueKind::Dict:
        return Value::number(static_cast<std::int64_t>(v.as_dict().size()));
    default:
        return Value::null();
    }
}

std::span<const BuiltinEntry> core_builtins() {
    return core_table;
}

void set_console_input_enabled(bool enabled) {
    console_input_on = enabled;
}

bool console_input_enabled() {
    return console_input_on;
}

} // namespace marrow
