/*
 * Gathers the function tables of the three built-in modules into one array, built on the first
 * call and shared by later ones, so the returned span stays valid.
 */
#include "modules/module_table.hpp"

#include "modules/files/files.hpp"
#include "modules/http/http.hpp"
#include "modules/sdl2/sdl2.hpp"
#include "modules/sdl2/shapes.hpp"

#include <array>

namespace marrow {

// The array is static because the span only points at it; a local array would be gone once the
// function returned.
std::span<const BuiltinModule> builtin_modules() {
    static const std::array<BuiltinModule, 3> modules = {
        BuiltinModule{"files", "Files", files::functions()},
        BuiltinModule{"http", "HTTP", http::functions()},
        BuiltinModule{"sdl2", "SDL2", sdl2::functions(), shapes::builtins()},
    };
    return modules;
}

} // namespace marrow
