// The table of library functions: each row names the function, runs it and documents it.
#include "interpreter/builtins/library_groups.hpp"

namespace marrow {
namespace {

using namespace library;

// Rows are filled by position, so the order within a row matters: script name, function, the
// documentation texts, then the optional TakesFirst and ErrorArguments settings. A row that needs
// only the last one must still spell out the one before it, which is why is_error and
// error_message write TakesFirst::No ahead of ErrorArguments::Pass. A row that stops early gets
// the defaults of LibraryEntry. The script name is separate from the C++ name: "assert" runs
// assert_, and lookups by name compare the string. As a namespace-scope constexpr array, the table
// exists for the whole run and cannot be changed.
constexpr LibraryEntry library_table[] = {
    // ---- Text ----
    {"to_number",
     to_number,
     {"text", "Number or Float, or null",
      "The number a text spells: an optional sign, digits with an optional fraction and "
      "exponent, white space around. An integer beyond 64 bits becomes the nearest float; a "
      "number is given back as it is; null for anything else.",
      "to_number(\" 42 \")  # 42"}},
    {"to_string",
     to_string,
     {"value", "String", "The text form of any value, as print shows it.",
      "to_string(3.5) + \"!\"  # \"3.5!\""}},
    {"trim",
     trim,
     {"text", "String, or null", "The text without white space at both ends.",
      "trim(\"  hi \\n\")  # \"hi\""}},
    {"replace",
     replace,
     {"text, old, new", "String, or null",
      "Every occurrence of old replaced by new, from the left; an empty old is found between "
      "every two characters. null unless all three are strings.",
      "replace(\"a-b-c\", \"-\", \"+\")  # \"a+b+c\""}},
    {"starts_with",
     starts_with,
     {"text, prefix", "Boolean, or null", "Whether the text begins with the prefix.",
      "starts_with(\"marrow\", \"mar\")  # true"}},
    {"ends_with",
     ends_with,
     {"text, suffix", "Boolean, or null", "Whether the text ends with the suffix.",
      "ends_with(\"notes.txt\", \".txt\")  # true"}},
    {"index_of",
     index_of,
     {"text_or_array, item", "Number, or null",
      "Where the item first occurs: the character position in a text (as slice counts), the "
      "position of the first equal element in an array; -1 when it does not occur.",
      "index_of(\"hello\", \"l\")  # 2"}},
    {"repeat",
     repeat,
     {"text, count", "String, or null",
      "The text count times over; null for a negative count or a result past 2 GiB.",
      "repeat(\"ab\", 3)  # \"ababab\""}},
    {"join",
     join,
     {"array [, separator]", "String, or null",
      "The text forms of the elements with the separator between them (none when it is left "
      "out); null unless the first argument is an array and the separator a string.",
      "join([1, 2, 3], \", \")  # \"1, 2, 3\""}},
    {"chars",
     chars,
     {"text", "Array, or null", "The characters of the text, each a string of one character.",
      "chars(\"añb\")  # [\"a\", \"ñ\", \"b\"]"}},
    {"format",
     format,
     {"template, values...", "String, or null",
      "The template with each {} replaced by the text form of the next value, and {{ and }} "
      "by one brace; null when there are fewer values than placeholders.",
      "format(\"{} of {}\", 3, 10)  # \"3 of 10\""}},
    // ---- Arrays and dicts ----
    {"keys",
     keys,
     {"dict", "Array, or null", "The keys of a dict, in the order they were first set.",
      "keys({\"a\": 1, \"b\": 2})  # [\"a\", \"b\"]"}},
    {"values",
     values,
     {"dict", "Array, or null", "The values of a dict, in the order of their keys.",
      "values({\"a\": 1, \"b\": 2})  # [1, 2]"}},
    {"has_key",
     has_key,
     {"dict, key", "Boolean, or null", "Whether the dict has the key.",
      "has_key({\"a\": 1}, \"a\")  # true"}},
    {"set",
     set,
     {"array_or_dict, index_or_key, value", "Array or Dict, or null",
      "The array with element index replaced (appended when index is the length), or the "
      "dict with the key set. null for an index past the end or of the wrong kind. "
      "`a = set(a, i, v)` changes a in place.",
      "set([1, 2], 0, 9)  # [9, 2]"},
     TakesFirst::Yes},
    {"remove",
     remove,
     {"array_or_dict, index_or_key", "Array or Dict, or null",
      "The array without element index, or the dict without the key (unchanged when it has "
      "none); null for an index that does not exist.",
      "remove([1, 2, 3], 1)  # [1, 3]"},
     TakesFirst::Yes},
    {"insert",
     insert,
     {"array, index, value", "Array, or null",
      "The array with value placed before element index (at the end when index is the "
      "length); null for an index past that.",
      "insert([1, 3], 1, 2)  # [1, 2, 3]"},
     TakesFirst::Yes},
    {"sort",
     sort,
     {"array [, compare]", "Array, or null",
      "The array in ascending order, stable: numbers of both kinds by value, or strings by "
      "their bytes; null for other or mixed elements. With compare, a function of two "
      "elements that gives true (or a number below zero) when the first goes before.",
      "sort([3, 1.5, 2])  # [1.5, 2, 3]"}},
    {"map",
     map,
     {"array, function", "Array, or null",
      "The function's result for each element, in order; the first error stops it.",
      "map([1, 2], double)  # [2, 4] with def double(x) { return x * 2; }"}},
    {"filter",
     filter,
     {"array, function", "Array, or null",
      "The elements for which the function gives a truthy value, in order.",
      "filter([1, 2, 3], is_odd)  # [1, 3] with def is_odd(x) { return x % 2 == 1; }"}},
    {"sum",
     sum,
     {"array", "Number or Float, or null",
      "The total of the elements: an integer while all are integers, else a float; 0 for an "
      "empty array; null when an element is no number.",
      "sum([1, 2, 3.5])  # 6.5"}},
    // ---- Values ----
    {"is_error",
     is_error,
     {"value", "Boolean", "Whether the value is an error (what a failed operation gives).",
      "is_error(files.read(\"missing.txt\"))  # true"},
     TakesFirst::No,
     ErrorArguments::Pass},
    {"is_null",
     is_null,
     {"value", "Boolean", "Whether the value is null.", "is_null(to_number(\"x\"))  # true"}},
    {"is_float",
     is_float,
     {"value", "Boolean", "Whether the value is a float.", "is_float(1.5)  # true"}},
    {"is_bool",
     is_bool,
     {"value", "Boolean", "Whether the value is true or false.", "is_bool(1 < 2)  # true"}},
    {"error_message",
     error_message,
     {"error", "String, or null", "The message an error value carries; null for other values.",
      "error_message(files.read(\"missing.txt\"))"},
     TakesFirst::No,
     ErrorArguments::Pass},
    // ---- Process ----
    {"args",
     args,
     {"", "Array",
      "The script's command-line arguments: those after -- (marrow tool.mw -- in.csv), or "
      "every argument of a built executable.",
      "let inputs = args();"}},
    {"exit",
     exit,
     {"[status]", "null",
      "Stops the script and ends the process with the status (0 when left out) after "
      "writing out what it printed; null, and nothing happens, for a status outside 0 to 255.",
      "exit(2);"}},
    {"env",
     env,
     {"name", "String, or null", "The environment variable's text; null when it is not set.",
      "env(\"HOME\")"}},
    {"read_line",
     read_line,
     {"", "String, or null",
      "One line of standard input without its line end; null at the end of input.",
      "let line = read_line();"}},
    {"eprint",
     eprint,
     {"values...", "null", "Like print, to standard error.", "eprint(\"warning: no input\");"}},
    {"clock",
     clock,
     {"", "Float", "Seconds on a monotonic clock, for measuring how long something takes.",
      "let start = clock();"}},
    {"time",
     time,
     {"", "Float", "Seconds since 1970-01-01 00:00 UTC, with their fraction.", "time()"}},
    {"sleep",
     sleep,
     {"seconds", "null",
      "Waits that many seconds (a float for fractions); Ctrl-C still stops the script.",
      "sleep(0.5);"}},
    // ---- Tests ----
    {"assert",
     assert_,
     {"condition [, message]", "null, or an error",
      "null when the condition holds; otherwise the error \"Assertion failed: MESSAGE\".",
      "assert(len(items) > 0, \"no items\");"}},
    {"assert_equal",
     assert_equal,
     {"actual, expected", "null, or an error",
      "null when the values are equal (numbers by value, arrays and dicts element by "
      "element); otherwise the error \"Assertion failed: expected E, got A\" with both "
      "written as in a script.",
      "assert_equal(to_number(\"7\"), 7);"}},
};

} // namespace

// Gives other source files their way to the rows, since the table itself sits in an unnamed
// namespace and cannot be named outside this one. The rows come in the order they are written
// above, grouped by subject and not sorted by name, so a caller must not run a binary search over
// them.
std::span<const LibraryEntry> library_functions() {
    // The array converts to a span that carries its length, so a row added to or removed from the
    // table needs no count updated here. Nothing is copied, and the caller may keep the span,
    // because the rows have static storage and outlive every call.
    return library_table;
}

// Tells whether the function called by this name is marked to receive error values as arguments.
// The answer comes from the ErrorArguments setting of the rows and not from a second list of
// names, so a new function that inspects errors needs only ErrorArguments::Pass in its own row.
// The question is about the name alone: nothing here knows whether a script has bound the same
// name to something else.
bool takes_error_values(Symbol name) {
    // The symbol is turned into its text once, before the loop, because rows hold their names as
    // text and not as symbols. The view owns no characters, so the text behind it has to stay
    // alive until the loop has finished.
    const std::string_view text = symbol_name(name);
    // A plain scan from the first row, so the cost grows with the table, and a name without a
    // match pays for all of it. The setting is tested before the name, which leaves the string
    // comparison to rows marked Pass. The comparison is exact and case-sensitive: "is_error"
    // reaches its own row and gives true at once, while "Is_Error" matches nothing.
    for (const LibraryEntry& entry : library_table)
        if (entry.errors == ErrorArguments::Pass && entry.name == text)
            return true;
    // Reached both for a row that is not marked Pass and for a name that has no row at all, and
    // the caller cannot tell the two apart. The core builtin "len", for example, is not in this
    // table, so it ends here with false. A true answer therefore proves that the name is a library
    // function, but a false one does not prove the opposite.
    return false;
}

} // namespace marrow
