// system_text.cpp: what every files. operation needs to hand text to the system and to word its
// failures.
#include "modules/files/operations.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

#include <cstring>

namespace marrow::files {

bool reaches_system_whole(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

Value system_failure(std::string_view action, std::string_view subject, int err) {
    // The path may come from a folder listing: its control characters are shown escaped.
    return Value::error(
        fmt::format("{} '{}': {}", action, escape_controls(subject), std::strerror(err)));
}

} // namespace marrow::files
