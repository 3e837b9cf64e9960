// Float text forms from the shortest digits of std::to_chars, which read back as the same double.
#include "support/number_text.hpp"

#include "support/utf8_text.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace marrow {

namespace {

// NaN and the infinities, which both forms write alike; empty for finite values.
std::string_view special_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    return {};
}

// A finite double as its shortest round-trip digits: the value is 0.digits times 10^point.
struct Digits {
    bool negative = false;
    std::string digits; // no leading or trailing zeros, except the single "0" of zero
    int point = 0;
};

// The shortest digits come from to_chars in scientific form; its fixed form would print large
// values exactly (1e23 as 99999999999999991611392) instead of padding the short digits.
Digits shortest_digits(double value) {
    char buffer[32];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    Digits out;
    if (text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            out.digits += c;
        }
    }
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '+') {
        exponent.remove_prefix(1); // from_chars takes a "-" but no "+"
    }
    int power = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    out.point = power + 1;
    return out;
}

// The digits with the point in place, never an exponent: 1e21 gives a 1 and 21 zeros.
std::string fixed_text(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    auto count = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= count) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - count), '0');
    } else {
        auto split = static_cast<std::size_t>(d.point);
        out.append(d.digits, 0, split);
        out += '.';
        out.append(d.digits, split);
    }
    return out;
}

// "2.5e-5", "1e16": no ".0" after a single digit, no "+" and no leading zeros in the exponent.
std::string exponent_text(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += std::to_string(d.point - 1);
    return out;
}

void append_code_escape(std::string& out, UChar32 code) {
    char digits[8];
    auto result = std::to_chars(digits, digits + sizeof digits, code, 16);
    out += "\\u{";
    out.append(digits, result.ptr);
    out += '}';
}

} // namespace

std::string float_plain_text(double value) {
    if (std::string_view special = special_text(value); !special.empty()) {
        return std::string(special);
    }
    return fixed_text(shortest_digits(value));
}

std::string float_debug_text(double value) {
    if (std::string_view special = special_text(value); !special.empty()) {
        return std::string(special);
    }
    Digits digits = shortest_digits(value);
    double magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4)) {
        return exponent_text(digits);
    }
    std::string out = fixed_text(digits);
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
            }
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        Utf8Char decoded = decode_utf8(text, at);
        if (decoded.code < 0) {
            // Text that is not UTF-8 can only come from outside a script (a file read as text);
            // each stray byte shows as the replacement character.
            out += "\uFFFD";
        } else if (decoded.code == '\t') {
            out += "\\t";
        } else if (decoded.code == '\r') {
            out += "\\r";
        } else if (decoded.code == '\n') {
            out += "\\n";
        } else if (decoded.code < 0xA0 || !u_isprint(decoded.code)) {
            // C0 controls, DEL and C1 controls, then everything ICU does not call printable
            // (format characters such as U+200B, private use, unassigned).
            append_code_escape(out, decoded.code);
        } else {
            out.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    out += '"';
    return out;
}

} // namespace marrow
