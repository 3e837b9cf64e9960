// The JSON text of a value, as http.json gives it.
#pragma once

#include "interpreter/value.hpp"

#include <string>

namespace marrow::http {

// Valid JSON without white space: numbers in decimal, floats in their text form (NaN and the
// infinities, which JSON cannot hold, as null), strings and keys with `"`, `\` and control
// characters escaped, arrays and dicts in order, every other kind as null.
std::string to_json(const Value& value);

// The deepest nesting parse_json accepts: deeper documents are refused, never a risk to the stack
// of any later walk over the value.
inline constexpr std::size_t max_json_depth = 1000;

// The value of a JSON document: objects as dicts in document order (a repeated key keeps its first
// place and its last value), integers as Number, or Float beyond 64 bits, strings with every
// escape decoded. Invalid JSON gives the Error value "Invalid JSON at line L, column C: what".
Value parse_json(std::string_view text);

} // namespace marrow::http
