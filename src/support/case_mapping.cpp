#include "support/case_mapping.hpp"

#include "support/utf8_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace marrow {
namespace {

// ICU counts its UTF-16 strings with int32_t, so texts are mapped in pieces of about a MiB (the
// unit tests build texts just past this size). A piece ends before a character that is neither
// cased nor case-ignorable where there is one: the final-sigma rule, the only mapping of the
// root locale that looks at neighbours, stops at such a character from either side, so the cut
// changes nothing.
constexpr std::size_t piece_bytes = std::size_t{1} << 20;
constexpr UChar32 replacement = 0xFFFD;

bool starts_character(std::string_view text, std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool is_case_boundary(std::string_view text, std::size_t at) {
    const std::int32_t code = decode_utf8(text, at).code; // invalid bytes become U+FFFD: uncased
    return code < 0 || (!u_hasBinaryProperty(code, UCHAR_CASED) &&
                        !u_hasBinaryProperty(code, UCHAR_CASE_IGNORABLE));
}

std::size_t piece_length(std::string_view text) {
    if (text.size() <= piece_bytes)
        return text.size();
    // Looking back at most half a piece keeps the pieces long and the whole mapping linear.
    for (std::size_t cut = piece_bytes; cut > piece_bytes / 2; --cut) {
        if (starts_character(text, cut) && is_case_boundary(text, cut))
            return cut;
    }
    std::size_t cut = piece_bytes;
    while (!starts_character(text, cut))
        --cut; // at most three steps back to the start of the character
    return cut;
}

void check(UErrorCode error) {
    if (U_FAILURE(error))
        throw std::bad_alloc(); // the only failure left once the sizes are right
}

using MapFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Appends the mapping of one piece (at most piece_bytes) to out.
void map_piece(std::string_view piece, MapFunction map, std::string& out) {
    const auto piece_length = static_cast<int32_t>(piece.size());
    // UTF-8 never needs more UTF-16 units than bytes.
    std::vector<UChar> source(piece.size());
    int32_t source_length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(source.data(), piece_length, &source_length, piece.data(), piece_length,
                         replacement, nullptr, &error);
    check(error);
    // A mapping grows a text at most threefold (one unit can become three); the first try
    // guesses it stays the same length.
    std::vector<UChar> mapped(source.size());
    error = U_ZERO_ERROR;
    int32_t mapped_length = map(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
                                source_length, "", &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        mapped.resize(static_cast<std::size_t>(mapped_length));
        error = U_ZERO_ERROR;
        mapped_length = map(mapped.data(), mapped_length, source.data(), source_length, "", &error);
    }
    check(error);
    // A UTF-16 unit takes at most three UTF-8 bytes.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(mapped_length) * 3);
    int32_t written = 0;
    error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + start, mapped_length * 3, &written, mapped.data(),
                       mapped_length, replacement, nullptr, &error);
    check(error);
    out.resize(start + static_cast<std::size_t>(written));
}

std::string map_case(std::string_view text, MapFunction map) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = piece_length(text);
        map_piece(text.substr(0, length), map, out);
        text.remove_prefix(length);
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// ASCII text is mapped letter by letter, without ICU: in the root locale no ASCII character maps
// outside ASCII or looks at its neighbours.
std::string map_ascii(std::string_view text, char first, char offset) {
    std::string out(text);
    for (char& c : out)
        if (c >= first && c < first + 26)
            c = static_cast<char>(c + offset);
    return out;
}

} // namespace

std::string to_upper_case(std::string_view text) {
    if (is_ascii(text))
        return map_ascii(text, 'a', 'A' - 'a');
    return map_case(text, u_strToUpper);
}

std::string to_lower_case(std::string_view text) {
    if (is_ascii(text))
        return map_ascii(text, 'A', 'a' - 'A');
    return map_case(text, u_strToLower);
}

} // namespace marrow
