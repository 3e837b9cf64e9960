// Full Unicode case mapping of UTF-8 text with the root locale.
#pragma once

#include <string>
#include <string_view>

namespace marrow {

// "straße" becomes "STRASSE"; invalid UTF-8 comes back as U+FFFD. Running out of memory throws
// std::bad_alloc, like any other allocation.
std::string to_upper_case(std::string_view text);

// A final sigma becomes ς; invalid UTF-8 comes back as U+FFFD.
std::string to_lower_case(std::string_view text);

} // namespace marrow
