// The built-in modules files., http. and sdl2. Each ends in one table from script names to
// functions; the call dispatch, the export lists and the REPL's completion are built from these
// tables, so adding an operation touches only its module. A module takes Values in and gives a
// Value (an Error value on failure, without printing it) out; it knows nothing of the
// interpreter. The tools hand these to the interpreter (InterpreterOptions::modules).
#pragma once

#include "interpreter/builtins/builtin_table.hpp"

#include <span>
#include <string_view>

namespace marrow {

// files, http and sdl2, in that order.
std::span<const BuiltinModule> builtin_modules();

} // namespace marrow
