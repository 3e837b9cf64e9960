// Arrays and dicts can nest as deep as a script likes, so the walk keeps its own stack.
#include "modules/http/json.hpp"

#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace marrow::http {
namespace {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // The unsigned form matters in the default case: a signed char of a UTF-8 character would
        // be negative, pass for a control character and index hex out of range.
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

void append_scalar(std::string& out, const Value& value) {
    switch (value.kind()) {
    case ValueKind::Number: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has
        // room and its error code needs no look.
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
    // Both pointers borrow from the value being written, which must stay unchanged until to_json
    // returns.
    const std::vector<Value>* array;
    const DictData* dict;
    // Index of the next element to write; equal to the size once the container can be closed.
    std::size_t next;
};

} // namespace

// Each round of the loop writes one element of the innermost open container or closes it. For
// [1,{"a":2}] it writes "[", "1", then ",{" and pushes the dict, writes "a":2, closes the dict
// with "}", and comes back to the array to write "]".
std::string to_json(const Value& root) {
    std::string out;
    std::vector<Open> stack;
    // A scalar is written whole at once. A container only gets its opening bracket and a stack
    // entry; its contents follow in later rounds.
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
        // Tested before anything is written, so an empty container closes at once as [] or {}.
        if (top.next == size) {
            out += top.array != nullptr ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (top.next > 0)
            out += ',';
        // The index moves on before begin is called, because afterwards top may dangle. When a
        // nested container has been closed, its parent thus resumes at the following element.
        const std::size_t at = top.next++;
        if (top.array != nullptr) {
            begin((*top.array)[at]); // may grow the stack: top is not used after this
        } else {
            // These refer to the dict's own entries, not to the stack, so they stay valid while
            // begin pushes.
            const auto& [key, value] = top.dict->entries[at];
            append_string(out, key);
            out += ':';
            begin(value);
        }
    }
    return out;
}

} // namespace marrow::http
