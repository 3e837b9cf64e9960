// Text forms of floating-point numbers, shortest round-trip digits in both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marrow {

// What print shows: never an exponent, no fraction when integral (3.0 gives "3"), "-0", "NaN",
// "inf", "-inf". 1e21 gives a 1 and 21 zeros.
std::string float_plain_text(double value);

// What the debug forms show: always a fraction or an exponent ("2.0", "0.5"), exponent form when
// the magnitude is at least 1e16 or below 1e-4 and not zero ("1e16", "2.5e-5"); "NaN", "inf",
// "-inf".
std::string float_debug_text(double value);

// A text quoted for the debug forms: backslash and quote escaped, \t \r \n, other non-printable
// characters as \u{hex}.
std::string quoted_text(std::string_view text);

} // namespace marrow
