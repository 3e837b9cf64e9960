// The core builtins: functions a script calls by a bare name. They take the evaluated arguments
// (theirs to move from) and the interpreter's builtin context, and answer bad arguments with
// null; they never print an error and never fail otherwise.
#pragma once

#include "interpreter/builtins/builtin_context.hpp"
#include "interpreter/value.hpp"

#include <span>
#include <string_view>

namespace marrow {

using BuiltinFn = Value (*)(std::span<Value> args, BuiltinContext& context);

// The documentation fields feed docs/reference.md, completion and hover, so the dispatch and
// what users read come from one row.
struct FunctionDocs {
    std::string_view args = {};    // the parameters as a call writes them: "path, text"
    std::string_view result = {};  // what it gives back: "Number, or null"
    std::string_view doc = {};     // one line: what it does, and how it fails
    std::string_view example = {}; // one line of script
};

struct BuiltinEntry {
    std::string_view name;
    BuiltinFn fn;
    FunctionDocs docs = {};
};

// Every core builtin in table order.
std::span<const BuiltinEntry> core_builtins();

// One operation of a built-in module: `name` as scripts write it after the module's prefix. A
// null `fn` is an operation that is exported but answers as unknown.
struct ModuleFunction {
    std::string_view name;
    BuiltinFn fn;
    FunctionDocs docs = {};
};

// A built-in module (files., http., sdl2.: modules/module_table.hpp). The interpreter is handed
// the modules it offers (InterpreterOptions::modules), so the runtime builds without them.
struct BuiltinModule {
    std::string_view name;  // the prefix and default binding name: "files"
    std::string_view title; // as in "Files module has no function 'x'"
    std::span<const ModuleFunction> functions;
    // Functions scripts call by a bare name, like the core builtins, whether or not the module
    // is switched on (sdl2: the shape builtins).
    std::span<const BuiltinEntry> globals = {};
};

// What len() answers for a value: the bytes of a string, the items of an array or a dict; null
// for anything else.
Value length_of(const Value& value);

} // namespace marrow

namespace marrow {

// Off in the fuzz targets: input() then writes its prompt and reads nothing.
void set_console_input_enabled(bool enabled);
bool console_input_enabled();

} // namespace marrow
