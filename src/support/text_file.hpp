// Reading whole text files: the bytes must be valid UTF-8.
#pragma once

#include <cstddef>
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

} // namespace marrow
