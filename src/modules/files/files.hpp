// The files. module: its table of operations.
#pragma once

#include "modules/module_table.hpp"

namespace marrow::files {

std::span<const ModuleFunction> functions();

} // namespace marrow::files
