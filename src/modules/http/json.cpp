// Arrays and dicts can nest as deep as a script likes, so the walk keeps its own stack. Reading
// is nlohmann-json's SAX parser, which keeps its own stack too; the builder below does the same.
#include "modules/http/json.hpp"

#include "support/number_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace marrow::http {
namespace {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // `char` may be signed, and a UTF-8 byte such as 0xC3 would then be negative and pass the
        // `< 0x20` test below; the unsigned copy keeps it at 195.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// to_json handles arrays and dicts before it gets here, so the default case covers null and the
// kinds JSON has no form for.
void append_scalar(std::string& out, const Value& value) {
    switch (value.kind()) {
    case ValueKind::Number: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has
        // room and its error code needs no check.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.as_number());
        out.append(buffer, result.ptr);
        return;
    }
    case ValueKind::Float:
        out += std::isfinite(value.as_float()) ? float_plain_text(value.as_float()) : "null";
        return;
    case ValueKind::String:
        append_string(out, value.as_string());
        return;
    case ValueKind::Boolean:
        out += value.as_bool() ? "true" : "false";
        return;
    default:
        out += "null";
        return;
    }
}

// A container being written: exactly one of array and dict is set.
struct Open {
    // Both pointers borrow from the value given to to_json, which must not change during the walk.
    const ArrayItems* array;
    const DictData* dict;
    // Index of the next element to write; once it equals the size, only the closing bracket is
    // left.
    std::size_t next;
};

// Builds the value as the parser reports its parts; every handler answers false to stop.
class Builder {
  public:
    using json = nlohmann::json;

    bool null() { return put(Value::null()); }
    bool boolean(bool value) { return put(Value::boolean(value)); }
    // The parser reports only negative integers here; the others arrive at number_unsigned.
    bool number_integer(json::number_integer_t value) { return put(Value::number(value)); }
    bool number_unsigned(json::number_unsigned_t value) {
        // 9223372036854775807 still fits a Number; 9223372036854775808 would wrap to a negative
        // one, so it becomes a Float and may lose low digits.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return put(Value::float_(static_cast<double>(value)));
        return put(Value::number(static_cast<std::int64_t>(value)));
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        return put(Value::float_(value));
    }
    bool string(json::string_t& value) { return put(Value::string(std::move(value))); }
    bool binary(json::binary_t&) { return false; } // never reported for JSON text
    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t& value) {
        // The key waits in its dict's own entry until the value is complete. A nested dict has
        // another entry, so its keys cannot overwrite this one.
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& problem) {
        position_ = position;
        // The library's text: "[json.exception.parse_error.101] parse error at line 1, column 2:
        // syntax error ...": the place is ours to give, the reason follows the place.
        std::string_view what = problem.what();
        // Each prefix is cut only when present: a number overflow message, for one, has the
        // bracketed tag but no "parse error at ..." part.
        if (what.starts_with('[') && what.find("] ") != std::string_view::npos)
            what.remove_prefix(what.find("] ") + 2);
        if (what.starts_with("parse error") && what.find(": ") != std::string_view::npos)
            what.remove_prefix(what.find(": ") + 2);
        reason_ = std::string(what);
        return false;
    }

    // Moves the value out, so it is to be called once, after the parse has ended.
    Value result(std::string_view text, bool parsed) {
        // Depth comes first: when open() refuses, the parser stops without calling parse_error, so
        // position_ and reason_ are still unset. The + 1 turns an index into the one-past position
        // that place_error expects.
        if (too_deep_)
            return place_error(text, too_deep_at(text) + 1,
                               fmt::format("nesting deeper than {} levels", max_json_depth));
        if (!parsed)
            return place_error(text, position_, reason_);
        return std::move(root_);
    }

  private:
    // Within Builder this hides the Open that to_json uses. It owns its parts, and `dict` tells
    // which of items and entries is being filled.
    struct Open {
        bool dict;
        ArrayItems items;
        DictData entries;
        std::string key;
    };

    // Scalars and finished containers alike go through here, into the innermost open container, or
    // into root_ when none is open.
    bool put(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
        } else if (stack_.back().dict) {
            stack_.back().entries.set(std::move(stack_.back().key), std::move(value));
        } else {
            stack_.back().items.push_back(std::move(value));
        }
        return true;
    }
    bool open(bool dict) {
        // The check precedes the push, so the stack holds at most max_json_depth entries: the
        // 1000th nested container opens, the 1001st is refused.
        if (stack_.size() >= max_json_depth) {
            too_deep_ = true;
            return false;
        }
        stack_.push_back(Open{dict, {}, {}, {}});
        return true;
    }
    bool close() {
        // Popped before put() runs, so that the finished container lands in its parent and not in
        // itself.
        Open top = std::move(stack_.back());
        stack_.pop_back();
        return put(top.dict ? Value::dict(std::move(top.entries))
                            : Value::array(std::move(top.items)));
    }
    // Where the nesting first goes past the limit: the parser stops there without saying where.
    static std::size_t too_deep_at(std::string_view text) {
        // The parser has already accepted the text before the bracket sought, so following strings
        // and brackets is enough here.
        std::size_t depth = 0;
        bool in_string = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (in_string) {
                // Skips the escaped character, so that \" does not end the string and a bracket
                // inside a string is not counted.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                // For 1001 opening brackets in a row this returns index 1000, which is reported as
                // column 1001.
                if (++depth > max_json_depth)
                    return i;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
        return text.size();
    }
    // The line and column (in bytes, from 1) of the byte before `position`, where the parser
    // stopped.
    static Value place_error(std::string_view text, std::size_t position, std::string_view why) {
        // Position 0 would wrap when decremented, so it maps to the first byte; the upper bound
        // keeps the count below inside the text.
        const std::size_t at = std::min(position > 0 ? position - 1 : 0, text.size());
        const std::size_t line =
            1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        // The search starts before `at`, so a newline at `at` itself still belongs to the line it
        // ends. With the last newline at 2 and `at` 5, the column is 3.
        const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t column =
            line_start == std::string_view::npos || at == 0 ? at + 1 : at - line_start;
        return Value::error(
            fmt::format("Invalid JSON at line {}, column {}: {}", line, column, why));
    }

    std::vector<Open> stack_;
    Value root_;
    bool too_deep_ = false;
    std::size_t position_ = 0;
    std::string reason_;
};

} // namespace

Value parse_json(std::string_view text) {
    Builder builder;
    // The parser reads the text as one document, so anything but white space after the first value
    // is an error too.
    const bool parsed = nlohmann::json::sax_parse(text, &builder);
    return builder.result(text, parsed);
}

// For [1,[2]] the outer array is pushed, 1 is written, the inner array is pushed after the comma,
// and each pop writes its closing bracket.
std::string to_json(const Value& root) {
    std::string out;
    std::vector<Open> stack;
    auto begin = [&](const Value& value) {
        if (value.is(ValueKind::Array)) {
            out += '[';
            stack.push_back({&value.as_array(), nullptr, 0});
        } else if (value.is(ValueKind::Dict)) {
            out += '{';
            stack.push_back({nullptr, &value.as_dict(), 0});
        } else {
            append_scalar(out, value);
        }
    };
    begin(root);
    while (!stack.empty()) {
        Open& top = stack.back();
        const std::size_t size = top.array != nullptr ? top.array->size() : top.dict->size();
        // Also true at once for an empty container, which gives [] or {}.
        if (top.next == size) {
            out += top.array != nullptr ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (top.next > 0)
            out += ',';
        // Advanced before begin() runs, since begin() may push a child and the walk returns to
        // this entry only when the child is done.
        const std::size_t at = top.next++;
        if (top.array != nullptr) {
            begin((*top.array)[at]); // may grow the stack: top is not used after this
        } else {
            // These refer into the dict, not into the stack, so they stay valid when begin() grows
            // it.
            const auto& [key, value] = top.dict->entries[at];
            append_string(out, key);
            out += ':';
            begin(value);
        }
    }
    return out;
}

} // namespace marrow::http
