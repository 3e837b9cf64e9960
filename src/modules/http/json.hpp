// The JSON text of a value, as http.json gives it.
#pragma once

#include "interpreter/value.hpp"

#include <string>

namespace marrow::http {

// Valid JSON without white space: numbers in decimal, floats in their text form (NaN and the
// infinities, which JSON cannot hold, as null), strings and keys with `"`, `\` and control
// characters escaped, arrays and dicts in order, every other kind as null.
std::string to_json(const Value& value);

} // namespace marrow::http
