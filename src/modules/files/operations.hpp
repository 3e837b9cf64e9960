// The files. operations, one function per script name (files::delete_ for `delete`). Each takes
// the evaluated arguments, ignores those beyond the ones it uses, and gives a value or an error
// value; none prints anything. Paths, contents and program arguments are the text form of the
// argument, whatever its kind.
#pragma once

#include "interpreter/builtins/arguments.hpp"
#include "interpreter/builtins/builtin_table.hpp"

#include <span>
#include <string>
#include <string_view>

namespace marrow::files {

// paths_and_contents.cpp
Value read(std::span<Value> args, BuiltinContext& context);
Value write(std::span<Value> args, BuiltinContext& context);
Value append(std::span<Value> args, BuiltinContext& context);
Value delete_(std::span<Value> args, BuiltinContext& context);
Value exists(std::span<Value> args, BuiltinContext& context);
Value is_file(std::span<Value> args, BuiltinContext& context);
Value is_folder(std::span<Value> args, BuiltinContext& context);

// folders.cpp
Value create_folder(std::span<Value> args, BuiltinContext& context);
Value delete_folder(std::span<Value> args, BuiltinContext& context);
Value list(std::span<Value> args, BuiltinContext& context);

// start_program.cpp
Value start(std::span<Value> args, BuiltinContext& context);

// run_program.cpp
Value run(std::span<Value> args, BuiltinContext& context);

// Shared by the operations (system_text.cpp).

// True when the system would see all of text: a NUL byte ends a path or argument early, so
// `files.delete("keep.txt\0x")` would delete keep.txt.
bool reaches_system_whole(std::string_view text);
// The error value "{action} '{subject}': {the system's description of err}".
Value system_failure(std::string_view action, std::string_view subject, int err);

} // namespace marrow::files
