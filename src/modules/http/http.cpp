// http.cpp: the table of the http. operations.
#include "modules/http/http.hpp"

#include <array>

namespace marrow::http {

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 8> table = {{
        {"page", nullptr},
        {"template", nullptr},
        {"json", nullptr},
        {"status", nullptr},
        {"send", nullptr},
        {"get", nullptr},
        {"post", nullptr},
        {"serve", nullptr},
    }};
    return table;
}

} // namespace marrow::http
