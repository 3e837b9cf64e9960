// The one rule for script file names, shared by runs and builds.
#pragma once

#include <string_view>

namespace marrow {

// True when the path's file name has the extension "mw": the text after the name's last dot,
// where that dot is not the name's first character, compared exactly. So ".mw" and "x.MW" are
// refused and "a.b.mw" passes.
bool has_script_extension(std::string_view path);

} // namespace marrow
