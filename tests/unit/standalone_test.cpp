// standalone_test.cpp: which trailers at the end of an executable hold an embedded script.
#include "driver/standalone.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace marrow {
namespace {

// Writes the lowest byte first and always eight bytes, zeros included: 258 becomes 02 01 and then
// six zero bytes.
std::string le64(std::uint64_t n) {
    std::string bytes;
    for (int i = 0; i < 8; ++i, n >>= 8)
        bytes += static_cast<char>(n & 0xFF);
    return bytes;
}

// A file: some executable bytes, the script, then a trailer claiming `length`.
std::string file_with(std::string_view head, std::string_view script, std::uint64_t length,
                      std::string_view marker = script_marker) {
    // The length is written as given, never measured from the script, so a case can claim more
    // bytes than exist.
    return std::string(head) + std::string(script) + le64(length) + std::string(marker);
}

// An empty string in script means a valid script with no text, while nullopt means no script was
// found.
struct TrailerCase {
    const char* why;
    std::string file;
    std::optional<std::string> script;
};

TEST(Standalone, TrailersAtTheEndOfAFile) {
    // The length of all ones guards against wrapping sums: added to the 21-byte trailer it wraps
    // to 20, which would seem to fit in that 26-byte file. The last case counts bytes, not
    // characters: its three non-ASCII characters take 2 + 3 + 4, for 18 in total.
    const TrailerCase cases[] = {
        {"a script behind the program",
         file_with("\x7f"
                   "ELF....",
                   "print(1)\n", 9),
         "print(1)\n"},
        {"exactly 21 bytes: an empty script", file_with("", "", 0), ""},
        {"the script may fill the whole file before the trailer", file_with("", "ab", 2), "ab"},
        {"a length reaching before the file's start", file_with("", "ab", 3), std::nullopt},
        {"a length far beyond the file", file_with("xyz", "ab", ~std::uint64_t{0}), std::nullopt},
        {"one byte over the limit", file_with("xy", "ab", max_embedded_script_bytes + 1),
         std::nullopt},
        {"script bytes that are not UTF-8", file_with("x", "a\xff", 2), std::nullopt},
        {"a marker with one byte changed", file_with("x", "ab", 2, "MARROW_SCRIPt"), std::nullopt},
        {"shorter than a trailer", std::string(script_marker), std::nullopt},
        {"no trailer at all", "#!/bin/sh\necho plain\n", std::nullopt},
        {"an empty file", "", std::nullopt},
        {"UTF-8 script text", file_with("x", "print(\"é→😀\")", 18), "print(\"é→😀\")"},
    };
    for (const TrailerCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(embedded_script_in(c.file), c.script);
    }
}

// The limit itself is accepted. The file is not held in memory: each read is answered with 'a'
// bytes, then the trailer.
TEST(Standalone, AScriptOfExactlyTheLimitIsAccepted) {
    // The 5 extra bytes stand in front of the script, so it does not start at offset 0.
    const std::uint64_t size = max_embedded_script_bytes + trailer_bytes + 5;
    const std::string trailer = le64(max_embedded_script_bytes) + std::string(script_marker);
    // Answers a read of exactly the trailer or one that ends before it; a read straddling the two
    // fails. The filler is valid UTF-8, so the text check passes.
    auto read_at = [&](std::uint64_t offset, std::span<char> out) {
        if (offset == size - trailer_bytes && out.size() == trailer_bytes)
            std::memcpy(out.data(), trailer.data(), trailer_bytes);
        else if (offset + out.size() <= size - trailer_bytes)
            std::memset(out.data(), 'a', out.size());
        else
            return false;
        return true;
    };
    std::optional<std::string> script = read_embedded_script(size, read_at);
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->size(), max_embedded_script_bytes);
}

TEST(Standalone, AShortReadMeansNoScript) {
    const std::string file = file_with("head", "abc", 3);
    // The trailer is 21 bytes and the script 3, so the size tells the reads apart: the trailer at
    // offset 7 succeeds and the script read fails. The result must then be no script, not an empty
    // or partial one.
    auto short_script = [&](std::uint64_t offset, std::span<char> out) {
        if (out.size() != trailer_bytes)
            return false;
        std::memcpy(out.data(), file.data() + offset, out.size());
        return true;
    };
    EXPECT_EQ(read_embedded_script(file.size(), short_script), std::nullopt);
}

} // namespace
} // namespace marrow
