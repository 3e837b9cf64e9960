// The library functions by group, for the table in library.cpp.
#pragma once

#include "interpreter/builtins/library_table.hpp"
#include "interpreter/limits.hpp"

namespace marrow::library {

// The longest string a library function builds (as `+` allows); past it the answer is null.
inline constexpr std::size_t max_library_string_bytes = max_string_bytes;

// library_text.cpp
Value to_number(std::span<Value> args, LibraryHost& host);
Value to_string(std::span<Value> args, LibraryHost& host);
Value trim(std::span<Value> args, LibraryHost& host);
Value join(std::span<Value> args, LibraryHost& host);
Value replace(std::span<Value> args, LibraryHost& host);
Value starts_with(std::span<Value> args, LibraryHost& host);
Value ends_with(std::span<Value> args, LibraryHost& host);
Value index_of(std::span<Value> args, LibraryHost& host);
Value repeat(std::span<Value> args, LibraryHost& host);
Value chars(std::span<Value> args, LibraryHost& host);
Value format(std::span<Value> args, LibraryHost& host);

// library_collections.cpp
Value keys(std::span<Value> args, LibraryHost& host);
Value values(std::span<Value> args, LibraryHost& host);
Value has_key(std::span<Value> args, LibraryHost& host);
Value set(std::span<Value> args, LibraryHost& host);
Value remove(std::span<Value> args, LibraryHost& host);
Value insert(std::span<Value> args, LibraryHost& host);
Value sort(std::span<Value> args, LibraryHost& host);
Value map(std::span<Value> args, LibraryHost& host);
Value filter(std::span<Value> args, LibraryHost& host);
Value sum(std::span<Value> args, LibraryHost& host);

// library_values.cpp
Value is_error(std::span<Value> args, LibraryHost& host);
Value is_null(std::span<Value> args, LibraryHost& host);
Value is_float(std::span<Value> args, LibraryHost& host);
Value is_bool(std::span<Value> args, LibraryHost& host);
Value error_message(std::span<Value> args, LibraryHost& host);
Value assert_(std::span<Value> args, LibraryHost& host);
Value assert_equal(std::span<Value> args, LibraryHost& host);

// library_process.cpp
Value args(std::span<Value> args, LibraryHost& host);
Value exit(std::span<Value> args, LibraryHost& host);
Value env(std::span<Value> args, LibraryHost& host);
Value read_line(std::span<Value> args, LibraryHost& host);
Value eprint(std::span<Value> args, LibraryHost& host);
Value clock(std::span<Value> args, LibraryHost& host);
Value time(std::span<Value> args, LibraryHost& host);
Value sleep(std::span<Value> args, LibraryHost& host);

// The form a value is written in a script: strings quoted, floats with a fraction or an
// exponent, arrays and dicts with their elements written so.
std::string written_text(const Value& value);

} // namespace marrow::library
