#include "driver/script_path.hpp"

namespace marrow {

namespace {

// The last component of a path; trailing slashes and "." components do not count ("a/." names
// a). Empty when the path has no file name ("/", ".").
std::string_view file_name(std::string_view path) {
    while (true) {
        while (path.ends_with('/'))
            path.remove_suffix(1);
        std::size_t slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last != ".")
            return last;
        if (slash == std::string_view::npos)
            return {};
        path = path.substr(0, slash);
    }
}

} // namespace

bool has_script_extension(std::string_view path) {
    std::string_view name = file_name(path);
    if (name.empty() || name == "..")
        return false;
    std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "mw";
}

} // namespace marrow
