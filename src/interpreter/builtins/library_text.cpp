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
Value join(std::span<Value> args, LibraryHost& host) {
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
        if (out.size() > max_library_string_bytes)
            return Value::null();
    }
    if (!host.charge_work(out.size() / 256))
        return Value::null();
    return Value::string(std::move(out));
}

} // namespace marrow::library

namespace marrow::library {
namespace {

// The string an argument holds, or null when it holds none.
const std::string* string_arg(std::span<Value> args, std::size_t i) {
    return i < args.size() && args[i].is(ValueKind::String) ? &args[i].as_string() : nullptr;
}

// The characters before byte `at`.
std::int64_t chars_before(std::string_view text, std::size_t at) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < at; i += decode_utf8(text, i).length)
        ++count;
    return count;
}

} // namespace

// replace(s, old, new): every occurrence of old, from the left and not overlapping, replaced;
// an empty old is found at every character boundary.
Value replace(std::span<Value> args, LibraryHost& host) {
    const std::string* text = string_arg(args, 0);
    const std::string* old = string_arg(args, 1);
    const std::string* with = string_arg(args, 2);
    if (text == nullptr || old == nullptr || with == nullptr)
        return Value::null();
    std::string out;
    if (old->empty()) {
        if (!with->empty() && text->size() + 1 > max_library_string_bytes / with->size())
            return Value::null();
        out += *with;
        for (std::size_t at = 0; at < text->size();) {
            const std::size_t size = decode_utf8(*text, at).length;
            out.append(*text, at, size);
            out += *with;
            at += size;
        }
    } else {
        std::size_t from = 0;
        for (std::size_t found; (found = text->find(*old, from)) != std::string::npos;) {
            out.append(*text, from, found - from);
            out += *with;
            from = found + old->size();
            if (out.size() > max_library_string_bytes)
                return Value::null();
        }
        out.append(*text, from);
    }
    if (out.size() > max_library_string_bytes || !host.charge_work(out.size() / 256))
        return Value::null();
    return Value::string(std::move(out));
}

Value starts_with(std::span<Value> args, LibraryHost&) {
    const std::string* text = string_arg(args, 0);
    const std::string* prefix = string_arg(args, 1);
    if (text == nullptr || prefix == nullptr)
        return Value::null();
    return Value::boolean(text->starts_with(*prefix));
}

Value ends_with(std::span<Value> args, LibraryHost&) {
    const std::string* text = string_arg(args, 0);
    const std::string* suffix = string_arg(args, 1);
    if (text == nullptr || suffix == nullptr)
        return Value::null();
    return Value::boolean(text->ends_with(*suffix));
}

// index_of(s, part): the character position of the first occurrence (as slice counts);
// index_of(array, x): the position of the first element equal to x. -1 when absent.
Value index_of(std::span<Value> args, LibraryHost&) {
    if (args.size() < 2)
        return Value::null();
    if (args[0].is(ValueKind::Array)) {
        const ArrayItems& items = args[0].as_array();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (values_equal(items[i], args[1]))
                return Value::number(static_cast<std::int64_t>(i));
        return Value::number(-1);
    }
    const std::string* text = string_arg(args, 0);
    const std::string* part = string_arg(args, 1);
    if (text == nullptr || part == nullptr)
        return Value::null();
    const std::size_t found = text->find(*part);
    if (found == std::string::npos)
        return Value::number(-1);
    return Value::number(chars_before(*text, found));
}

// repeat(s, n): n copies of s; null for a negative count or a result past the string limit.
Value repeat(std::span<Value> args, LibraryHost& host) {
    const std::string* text = string_arg(args, 0);
    if (text == nullptr || args.size() < 2 || !args[1].is(ValueKind::Number))
        return Value::null();
    const std::int64_t count = args[1].as_number();
    if (count < 0)
        return Value::null();
    if (text->empty() || count == 0)
        return Value::string("");
    if (static_cast<std::uint64_t>(count) > max_library_string_bytes / text->size())
        return Value::null();
    if (!host.charge_work(text->size() * static_cast<std::uint64_t>(count) / 256))
        return Value::null();
    std::string out;
    out.reserve(text->size() * static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        out += *text;
    return Value::string(std::move(out));
}

// chars(s): the characters, each a string; a byte that starts no character is one of its own.
Value chars(std::span<Value> args, LibraryHost& host) {
    const std::string* text = string_arg(args, 0);
    if (text == nullptr || !host.charge_work(text->size() / 16))
        return Value::null();
    ArrayItems out;
    out.reserve(text->size());
    for (std::size_t at = 0; at < text->size();) {
        const std::size_t size = decode_utf8(*text, at).length;
        out.push_back(Value::string(text->substr(at, size)));
        at += size;
    }
    return Value::array(std::move(out));
}

// format(template, values...): each "{}" replaced by the text form of the next value, "{{" and
// "}}" by one brace; null when the values run out before the placeholders.
Value format(std::span<Value> args, LibraryHost& host) {
    const std::string* pattern = string_arg(args, 0);
    if (pattern == nullptr)
        return Value::null();
    std::string out;
    std::size_t next = 1;
    for (std::size_t at = 0; at < pattern->size(); ++at) {
        const char c = (*pattern)[at];
        const char following = at + 1 < pattern->size() ? (*pattern)[at + 1] : '\0';
        if ((c == '{' && following == '{') || (c == '}' && following == '}')) {
            out += c;
            ++at;
        } else if (c == '{' && following == '}') {
            if (next >= args.size())
                return Value::null();
            append_text(out, args[next++]);
            ++at;
        } else {
            out += c;
        }
        if (out.size() > max_library_string_bytes)
            return Value::null();
    }
    if (!host.charge_work(out.size() / 256))
        return Value::null();
    return Value::string(std::move(out));
}

} // namespace marrow::library
