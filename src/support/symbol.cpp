#include "support/symbol.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace marrow {
namespace {

struct SymbolTable {
    std::mutex lock;
    std::deque<std::string> names{std::string()}; // a deque keeps references stable
    std::unordered_map<std::string_view, Symbol> index{{std::string_view(), no_symbol}};
};

SymbolTable& table() {
    static SymbolTable* instance = new SymbolTable; // never destroyed: used until the last exit
    return *instance;
}

} // namespace

Symbol intern(std::string_view name) {
    SymbolTable& t = table();
    std::lock_guard guard(t.lock);
    if (auto found = t.index.find(name); found != t.index.end())
        return found->second;
    const std::string& stored = t.names.emplace_back(name);
    auto symbol = static_cast<Symbol>(t.names.size() - 1);
    t.index.emplace(stored, symbol);
    return symbol;
}

const std::string& symbol_name(Symbol symbol) {
    return table().names[symbol];
}

std::size_t symbol_count() {
    SymbolTable& t = table();
    std::lock_guard guard(t.lock);
    return t.names.size();
}

Symbol SymbolCache::intern(std::string_view name) {
    if (name.empty() || text_.size() + name.size() > UINT32_MAX)
        return marrow::intern(name);            // the empty name is no_symbol, the free-slot mark
    std::uint64_t hash = 14695981039346656037u; // FNV-1a: short names, cheap per byte
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.symbol == no_symbol) {
            slot = {hash, static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(name.size()), marrow::intern(name)};
            text_ += name;
            ++used_;
            return slot.symbol;
        }
        if (slot.hash == hash && std::string_view(text_).substr(slot.offset, slot.length) == name)
            return slot.symbol;
    }
}

void SymbolCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.symbol == no_symbol)
            continue;
        std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
        while (slots_[i].symbol != no_symbol)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace marrow
