// The http. module: its table of operations.
#pragma once

#include "modules/module_table.hpp"

namespace marrow::http {

std::span<const ModuleFunction> functions();

} // namespace marrow::http
