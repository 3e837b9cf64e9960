// files.cpp: the table of the files. operations.
#include "modules/files/files.hpp"

#include <array>

namespace marrow::files {

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 11> table = {{
        {"read", nullptr},
        {"write", nullptr},
        {"append", nullptr},
        {"delete", nullptr},
        {"exists", nullptr},
        {"create_folder", nullptr},
        {"delete_folder", nullptr},
        {"list", nullptr},
        {"is_file", nullptr},
        {"is_folder", nullptr},
        {"start", nullptr},
    }};
    return table;
}

} // namespace marrow::files
