// Where installed script modules live, relative to the current folder. The package manager fills
// it and `use` looks in it, so both take the path from here.
#pragma once

#include <string_view>

namespace marrow {

inline constexpr std::string_view modules_folder = ".marrow/modules";

} // namespace marrow
