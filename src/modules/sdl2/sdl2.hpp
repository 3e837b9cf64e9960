// The sdl2. module: its table of operations.
#pragma once

#include "modules/module_table.hpp"

namespace marrow::sdl2 {

std::span<const ModuleFunction> functions();

} // namespace marrow::sdl2
