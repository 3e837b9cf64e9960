/*
 * Every walk here decodes the character at its position, decides what to do with it, and moves on
 * by its length. One decoder holds the rules for well-formed UTF-8, so checking, escaping and
 * trimming agree on what counts as a character. An invalid byte comes back as code -1 with length
 * 1, which keeps each walk moving. Repair alone skips further, over the whole broken start of a
 * sequence, so that it leaves a single replacement mark.
 */
#include "support/utf8_text.hpp"

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>

namespace marrow {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

// The lead byte is read before any length check, so `at` must lie inside the text. In each branch
// the test of `left` comes first and short-circuits, so no byte past the end is read. For C3 A9
// the result is (0x03 << 6) | 0x29 = 0xE9, length 2.
Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char lead = byte(0);
    std::size_t left = text.size() - at;
    constexpr Utf8Char invalid{-1, 1};
    if (lead < 0x80) {
        return {lead, 1};
    }
    // C0 and C1 are left out: they could only encode values below 0x80, which have a one-byte
    // form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !is_continuation(byte(1))) {
            return invalid;
        }
        return {((lead & 0x1F) << 6) | (byte(1) & 0x3F), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would encode less than U+0800, an overlong form; after
        // ED one above 9F would give a surrogate, from U+D800 on.
        if (left < 3 || !is_continuation(byte(1)) || !is_continuation(byte(2)) ||
            (lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) {
            return invalid;
        }
        return {((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 90 would encode less than U+10000; after F4 one above 8F
        // would pass U+10FFFF.
        if (left < 4 || !is_continuation(byte(1)) || !is_continuation(byte(2)) ||
            !is_continuation(byte(3)) || (lead == 0xF0 && byte(1) < 0x90) ||
            (lead == 0xF4 && byte(1) > 0x8F)) {
            return invalid;
        }
        return {((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                    (byte(3) & 0x3F),
                4};
    }
    return invalid;
}

namespace {

// True when the eight bytes from i on exist and are all ASCII.
bool ascii_word_at(std::string_view text, std::size_t i) {
    std::uint64_t word;
    if (i + sizeof word > text.size())
        return false;
    // memcpy because the position may be unaligned for a 64-bit load. Byte order does not matter,
    // as the mask tests the top bit of each byte.
    std::memcpy(&word, text.data() + i, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        while (ascii_word_at(text, i)) // runs of ASCII, a word at a time
            i += 8;
        // The ASCII loop can land exactly on the end, where decode_utf8 must not be called.
        if (i == text.size())
            break;
        Utf8Char c = decode_utf8(text, i);
        if (c.code < 0)
            return false;
        i += c.length;
    }
    return true;
}

namespace {

// How many bytes from `at` on begin a valid sequence that the text cuts short or breaks: at least
// one, so every invalid byte is replaced once.
std::size_t invalid_prefix(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF; // the range of the second byte; later ones are any continuation
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The lead itself counts, so a byte that can start nothing (`needed` is 0) gives 1. E2 82 41
    // gives 2: 82 fits, 41 does not.
    std::size_t length = 1;
    while (length <= needed && at + length < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at + length]);
        const bool fits = length == 1 ? byte >= low && byte <= high : is_continuation(byte);
        if (!fits)
            break;
        ++length;
    }
    return length;
}

} // namespace

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = decode_utf8(text, i);
        if (c.code >= 0) {
            out.append(text.substr(i, c.length));
            i += c.length;
        } else {
            out += "\uFFFD";
            i += invalid_prefix(text, i);
        }
    }
    return out;
}

std::string escape_controls(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](std::string_view bytes) {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = decode_utf8(text, i);
        // Code -1 is also below 0x20, so invalid bytes take this branch too, one at a time.
        // U+009B, stored as C2 9B, becomes \xc2\x9b.
        if (c.code < 0x20 || c.code == 0x7f || (c.code >= 0x80 && c.code <= 0x9f))
            escape(text.substr(i, c.length));
        else
            out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Utf8Char c = decode_utf8(text, begin);
        if (c.code < 0 || !u_isUWhiteSpace(c.code))
            break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        Utf8Char c = decode_utf8(text, start);
        // The length test catches stray continuation bytes: for a space followed by 0x80, `start`
        // backs up to the space, which decodes to length 1 while the span is 2, so trimming stops.
        if (c.code < 0 || c.length != end - start || !u_isUWhiteSpace(c.code))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace marrow
