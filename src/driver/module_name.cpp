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
