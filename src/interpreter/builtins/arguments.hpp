// The argument conversions that builtins and module operations share. Modules include this
// header, never the evaluator's numeric rules.
#pragma once

#include "interpreter/value.hpp"
#include "support/convert.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace marrow {

// The integer an argument stands for: a Number as it is, a Float truncated toward zero and
// saturated (NaN gives 0); other kinds have none.
inline std::optional<std::int64_t> integer_of(const Value& value) {
    if (value.is(ValueKind::Number))
        return value.as_number();
    if (value.is(ValueKind::Float))
        return saturating_int(value.as_float());
    return std::nullopt;
}

// The text form of an argument; a string is referred to in place rather than copied, anything
// else is written into `storage`.
inline const std::string& text_of(const Value& value, std::string& storage) {
    if (value.is(ValueKind::String))
        return value.as_string();
    storage.clear();
    append_text(storage, value);
    return storage;
}

} // namespace marrow
