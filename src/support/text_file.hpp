// Reading whole text files: the bytes must be valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace marrow {

struct TextFile {
    std::optional<std::string> text; // absent on failure
    std::string error;               // the system's description of the failure
};

// Reads the whole file; a folder, a missing file, bytes that are not UTF-8 and a file longer
// than max_bytes fail. The limit also ends files without end (/dev/zero) and keeps a huge file
// from exhausting memory: a longer file fails with "File too large".
TextFile read_text_file(const std::string& path,
                        std::size_t max_bytes = std::numeric_limits<std::size_t>::max() / 2);

enum class LineRead {
    line,      // a line, without its line feed (the last one may have none)
    end,       // the end of the input, or a read error, before any byte
    too_long,  // max_bytes read and the line goes on: the rest is left unread
    no_memory, // memory ran out before the line was whole
};

// Reads one line from `in` into `line` (emptied first), NUL bytes kept. It stops at max_bytes, so
// a line without end (/dev/zero) cannot grow without end.
LineRead read_line(std::FILE* in, std::string& line, std::size_t max_bytes);

} // namespace marrow
