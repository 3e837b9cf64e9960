// Interned names. Every name the parser sees is interned once, so the interpreter compares and
// indexes names by a small number instead of hashing text on every access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

using Symbol = std::uint32_t;

inline constexpr Symbol no_symbol = 0; // interned as the empty name

// The symbol of a name; the same text always gives the same symbol, for the life of the process.
Symbol intern(std::string_view name);

// The text of a symbol; the reference stays valid for the life of the process.
const std::string& symbol_name(Symbol symbol);

// One more than the largest symbol handed out so far.
std::size_t symbol_count();

// Interns names for one pass over a text (one lexer run). A flat table in front of the
// process-wide symbol table, which takes a lock and walks a node-based hash map on every call;
// names repeat a lot in a script.
class SymbolCache {
  public:
    Symbol intern(std::string_view name);

  private:
    // A name's key (see name_key in symbol.cpp) and its length tell names of up to eight bytes
    // apart; longer names are compared with their stored text.
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t length = 0;
        std::uint32_t offset = 0;  // of the name in text_
        Symbol symbol = no_symbol; // no_symbol: the slot is free
    };
    void grow();

    std::vector<Slot> slots_; // open addressing, linear probing, a power of two long
    std::size_t used_ = 0;
    std::string text_; // the names, one after the other
};

} // namespace marrow
