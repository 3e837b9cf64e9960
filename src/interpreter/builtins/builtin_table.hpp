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

// What len() answers for a value: the bytes of a string, the items of an array or a dict; null
// for anything else.
Value length_of(const Value& value);

} // namespace marrow

namespace marrow {

// Off in the fuzz targets: input() then writes its prompt and reads nothing.
void set_console_input_enabled(bool enabled);

} // namespace marrow
