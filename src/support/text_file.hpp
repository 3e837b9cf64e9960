// Reading whole text files: the bytes must be valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marrow {

struct TextFile {
    std::optional<std::string> text; // absent on failure
    std::string error;               // the system's description of the failure
};

// Reads the whole file; a folder, a missing file or bytes that are not UTF-8 fail.
TextFile read_text_file(const std::string& path);

} // namespace marrow
