// The library functions by group, for the table in library.cpp.
#pragma once

#include "interpreter/builtins/library_table.hpp"

namespace marrow::library {

// library_text.cpp
Value to_number(std::span<Value> args, LibraryHost& host);
Value to_string(std::span<Value> args, LibraryHost& host);
Value trim(std::span<Value> args, LibraryHost& host);
Value join(std::span<Value> args, LibraryHost& host);

// library_collections.cpp
Value keys(std::span<Value> args, LibraryHost& host);

// library_values.cpp
Value assert_(std::span<Value> args, LibraryHost& host);
Value assert_equal(std::span<Value> args, LibraryHost& host);

// The form a value is written in a script: strings quoted, floats with a fraction or an
// exponent, arrays and dicts with their elements written so.
std::string written_text(const Value& value);

} // namespace marrow::library
