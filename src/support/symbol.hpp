// Interned names. Every name the parser sees is interned once, so the interpreter compares and
// indexes names by a small number instead of hashing text on every access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marrow {

using Symbol = std::uint32_t;

inline constexpr Symbol no_symbol = 0; // interned as the empty name

// The symbol of a name; the same text always gives the same symbol, for the life of the process.
Symbol intern(std::string_view name);

// The text of a symbol; the reference stays valid for the life of the process.
const std::string& symbol_name(Symbol symbol);

// One more than the largest symbol handed out so far.
std::size_t symbol_count();

} // namespace marrow
