// docs/reference.md, rendered from the tables the interpreter dispatches from (the core
// builtins, the library functions, the built-in modules' operations), so what users read and
// what runs cannot drift apart.
#pragma once

#include <string>
#include <vector>

namespace marrow {

// The whole reference, in table order. Rows without documentation are rendered as such.
std::string render_reference();

// The functions, as a script writes them ("print", "files.read"), whose row lacks its result,
// description or example.
std::vector<std::string> undocumented_functions();

} // namespace marrow
