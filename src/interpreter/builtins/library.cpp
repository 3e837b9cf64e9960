// The table of library functions: each row names the function, runs it and documents it.
#include "interpreter/builtins/library_groups.hpp"

namespace marrow {
namespace {

using namespace library;

constexpr LibraryEntry library_table[] = {
    // ---- Text ----
    {"to_number",
     to_number,
     {"text", "Number or Float, or null",
      "The number a text spells: an optional sign, digits, a fraction, an exponent, white space "
      "around; an integer beyond 64 bits becomes the nearest float. null for anything else.",
      "to_number(\" 42 \")  # 42"}},
    {"to_string",
     to_string,
     {"value", "String", "The text form of any value, as print shows it.",
      "to_string(3.5)  # \"3.5\""}},
    {"trim",
     trim,
     {"text", "String, or null", "The text without white space at both ends.",
      "trim(\"  hi \")  # \"hi\""}},
    {"join",
     join,
     {"array, separator", "String, or null",
      "The text forms of the elements with the separator between them; null unless the first "
      "argument is an array and the separator a string.",
      "join([1, 2, 3], \", \")  # \"1, 2, 3\""}},
    // ---- Arrays and dicts ----
    {"keys",
     keys,
     {"dict", "Array, or null", "The keys of a dict in the order they were first set.",
      "keys({\"a\": 1, \"b\": 2})  # [\"a\", \"b\"]"}},
    // ---- Tests ----
    {"assert",
     assert_,
     {"condition, message", "null, or an error",
      "null when the condition holds; otherwise the error \"Assertion failed: MESSAGE\".",
      "assert(len(items) > 0, \"no items\")"}},
    {"assert_equal",
     assert_equal,
     {"actual, expected", "null, or an error",
      "null when the values are equal (numbers by value, arrays and dicts element by element); "
      "otherwise the error \"Assertion failed: expected E, got A\" with both as a script "
      "writes them.",
      "assert_equal(to_number(\"7\"), 7)"}},
};

} // namespace

std::span<const LibraryEntry> library_functions() {
    return library_table;
}

} // namespace marrow
