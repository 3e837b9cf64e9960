// The built-in modules files., http. and sdl2. Each ends in one table from script names to
// functions; the call dispatch, the export lists and the REPL's completion are built from these
// tables, so adding an operation touches only its module. A module takes Values in and gives a
// Value (an Error value on failure, without printing it) out; it knows nothing of the
// interpreter.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"

#include <span>
#include <string_view>

namespace marrow {

// One operation: `name` as scripts write it after the module's prefix. A null `fn` is an
// operation that is exported but answers as unknown.
struct ModuleFunction {
    std::string_view name;
    BuiltinFn fn;
    FunctionDocs docs = {};
};

struct BuiltinModule {
    std::string_view name;  // the prefix and default binding name: "files"
    std::string_view title; // as in "Files module has no function 'x'"
    std::span<const ModuleFunction> functions;
};

// files, http and sdl2, in that order.
std::span<const BuiltinModule> builtin_modules();

} // namespace marrow
