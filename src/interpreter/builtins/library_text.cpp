// The library's text functions.
#include "interpreter/builtins/library_groups.hpp"
#include "support/utf8_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace marrow::library {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the digits at the start of text.
std::size_t digits_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return end - at;
}

// [sign] digits [. digits] [(e|E) [sign] digits], the whole text, where either side of the point
// may be empty ("5." and ".5", as Lua and Python read them); a fraction or exponent makes a float,
// and so does an integer beyond 64 bits (the nearest float, as literals).
Value parse_number(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t whole = digits_at(text, at);
    at += whole;
    bool is_float = false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = digits_at(text, at + 1);
        if (whole + fraction == 0)
            return Value::null();
        at += 1 + fraction;
        is_float = true;
    } else if (whole == 0) {
        return Value::null();
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        const std::size_t exponent = digits_at(text, e);
        if (exponent == 0)
            return Value::null();
        at = e + exponent;
        is_float = true;
    }
    if (at != text.size())
        return Value::null();
    // from_chars takes no leading '+'.
    const std::string_view unsigned_part = text[0] == '+' ? text.substr(1) : text;
    if (!is_float) {
        std::int64_t n = 0;
        const auto [end, ec] =
            std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), n);
        if (ec == std::errc{} && end == unsigned_part.data() + unsigned_part.size())
            return Value::number(n);
    }
    // strtod rounds to nearest and gives inf beyond the float range; the text is only digits,
    // a point, an exponent and a sign here, so the locale cannot change its reading.
    const std::string copy(unsigned_part);
    return Value::float_(std::strtod(copy.c_str(), nullptr));
}

} // namespace

// to_number(s): the number a text spells, white space around it allowed; a number as it is.
Value to_number(std::span<Value> args, LibraryHost&) {
    if (args.empty())
        return Value::null();
    if (args[0].is(ValueKind::Number) || args[0].is(ValueKind::Float))
        return args[0];
    if (!args[0].is(ValueKind::String))
        return Value::null();
    return parse_number(trim_unicode_whitespace(args[0].as_string()));
}

// to_string(v): the text form print shows.
Value to_string(std::span<Value> args, LibraryHost&) {
    if (args.empty())
        return Value::null();
    if (args[0].is(ValueKind::String))
        return std::move(args[0]);
    return Value::string(to_text(args[0]));
}

// trim(s): without the Unicode white space at both ends.
Value trim(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::String))
        return Value::null();
    return Value::string(std::string(trim_unicode_whitespace(args[0].as_string())));
}

// join(array, sep): the text forms of the elements with the separator between them.
Value join(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::Array))
        return Value::null();
    std::string separator;
    if (args.size() > 1) {
        if (!args[1].is(ValueKind::String))
            return Value::null();
        separator = args[1].as_string();
    }
    std::string out;
    bool first = true;
    for (const Value& item : args[0].as_array()) {
        if (!first)
            out += separator;
        first = false;
        append_text(out, item);
    }
    return Value::string(std::move(out));
}

} // namespace marrow::library
