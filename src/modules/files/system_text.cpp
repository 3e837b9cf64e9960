// system_text.cpp: what every files. operation needs to hand text to the system and to word its
// failures.
#include "modules/files/operations.hpp"

#include <fmt/format.h>

#include <cstring>

namespace marrow::files {

bool reaches_system_whole(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

Value system_failure(std::string_view action, std::string_view subject, int err) {
    return Value::error(fmt::format("{} '{}': {}", action, subject, std::strerror(err)));
}

} // namespace marrow::files
