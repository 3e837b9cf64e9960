#include "driver/module_name.hpp"

#include "interpreter/module_folder.hpp"

#include <fmt/format.h>

namespace marrow {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<ModuleName> split_at(std::string_view name, char separator) {
    std::size_t at = name.find(separator);
    if (at == std::string_view::npos || at == 0 || at + 1 == name.size())
        return std::nullopt;
    return ModuleName{std::string(name.substr(0, at)), std::string(name.substr(at + 1))};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when a %XX escape in the path stands for ".", "/" or "\": the address curl or a server
// decodes would then name another file than the one the path names here ("%2e%2e/x" is "../x").
bool has_escaped_separator(std::string_view path) {
    for (std::size_t at = path.find('%'); at != std::string_view::npos && at + 2 < path.size();
         at = path.find('%', at + 1)) {
        int high = hex_digit(path[at + 1]);
        int low = hex_digit(path[at + 2]);
        if (high < 0 || low < 0)
            continue;
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '.' || decoded == '/' || decoded == '\\')
            return true;
    }
    return false;
}

} // namespace

std::string ModuleName::folder() const {
    return fmt::format("{}/{}/{}", modules_folder, author, module);
}

std::optional<ModuleName> split_module_name(std::string_view name) {
    std::optional<ModuleName> parts = split_at(name, '/');
    if (!parts)
        parts = split_at(name, '.');
    if (!parts || !is_safe_relative_path(parts->author) || !is_safe_relative_path(parts->module))
        return std::nullopt;
    return parts;
}

bool is_safe_relative_path(std::string_view path) {
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':')
        return false; // a drive prefix: C:x
    if (has_escaped_separator(path))
        return false;
    // A leading separator gives an empty first component, so roots are refused here too.
    while (true) {
        std::size_t end = path.find_first_of("/\\");
        std::string_view component = path.substr(0, end);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        path.remove_prefix(end + 1);
    }
}

} // namespace marrow
