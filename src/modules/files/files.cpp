// files.cpp: the table of the files. operations.
#include "modules/files/files.hpp"

#include "modules/files/operations.hpp"

#include <array>

namespace marrow::files {

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 12> table = {{
        {"read", read},
        {"write", write},
        {"append", append},
        {"delete", delete_},
        {"exists", exists},
        {"create_folder", create_folder},
        {"delete_folder", delete_folder},
        {"list", list},
        {"is_file", is_file},
        {"is_folder", is_folder},
        {"start", start},
        {"run", run},
    }};
    return table;
}

} // namespace marrow::files
