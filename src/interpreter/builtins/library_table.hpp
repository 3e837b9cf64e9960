// The library functions: everyday operations on text, collections, values and the process. They
// are looked up after the user's own functions, where a call of an unknown name would fail, so a
// script that defines a function of the same name keeps its own. Like the core builtins they own
// their arguments and answer bad ones with null.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/value.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marrow {

using LibraryFn = Value (*)(std::span<Value> args, LibraryHost& host);

// How a call may hand its first argument over: `a = set(a, i, v)` gives up the binding of `a`
// before the call, so the function writes the only copy in place. Functions that call back into
// the script keep the binding, which the callback may read.
enum class TakesFirst : bool { No, Yes };

// Whether an error value among the arguments stops the call before it is made, as for every
// other call, or is handed to the function, which looks at it (is_error, error_message).
enum class ErrorArguments : bool { Stop, Pass };

struct LibraryEntry {
    std::string_view name;
    LibraryFn fn;
    FunctionDocs docs = {};
    TakesFirst takes_first = TakesFirst::No;
    ErrorArguments errors = ErrorArguments::Stop;
};

// Every library function in table order.
std::span<const LibraryEntry> library_functions();

// Whether the library function of this name, if any, is handed error arguments.
bool takes_error_values(Symbol name);

// Off in the fuzz targets: sleep() then returns at once.
void set_waiting_enabled(bool enabled);

// Whether two values are equal as assert_equal compares them: numbers by value whatever their
// kind, arrays and dicts element by element.
bool values_equal(const Value& a, const Value& b);

} // namespace marrow
