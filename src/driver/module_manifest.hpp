// module.yaml, the one file every module in a repository has: it lists the module's other files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marrow {

// The relative paths under the "files:" line, in order: one "- path" entry per line (dashes,
// spaces and surrounding quotes removed), until a line with a key ends the section. When nothing
// is listed, the single file "index.mw".
std::vector<std::string> read_file_list(std::string_view text);

} // namespace marrow
