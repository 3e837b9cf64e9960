// Standalone executables: a copy of the interpreter with a script appended behind a trailer.
//
// The last 21 bytes of such a file are the script's length L (8 bytes, unsigned, little-endian)
// and the marker "MARROW_SCRIPT"; the L bytes of UTF-8 script text come right before them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marrow {

inline constexpr std::string_view script_marker = "MARROW_SCRIPT";
inline constexpr std::uint64_t trailer_bytes = 8 + script_marker.size();
// The longest script a start-up accepts; build refuses longer ones.
inline constexpr std::uint64_t max_embedded_script_bytes = 100'000'000;

// Reads exactly out.size() bytes at the offset; false on any failure or a short read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<char> out)>;

// The script embedded in a file of the given size, read through read_at; nothing when the
// trailer is missing, damaged, oversized or the script is not valid UTF-8.
std::optional<std::string> read_embedded_script(std::uint64_t file_size, const ReadAt& read_at);

// The same for a file held in memory.
std::optional<std::string> embedded_script_in(std::string_view file);

// The script embedded in the running executable, or nothing. Never reports an error.
std::optional<std::string> find_embedded_script();

// The build command: copies the running executable to .marrow/build/{output}.exe with the
// script appended, with its progress line and the location on standard output. Nothing on
// success, else the failure's message (the driver writes it as an uncoloured "Error: " line).
std::optional<std::string> build(const std::string& file, const std::string& output);

} // namespace marrow
