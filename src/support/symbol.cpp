#include "support/symbol.hpp"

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

const std::string& symbol_name(Symbol symbol) { return table().names[symbol]; }

std::size_t symbol_count() {
    SymbolTable& t = table();
    std::lock_guard guard(t.lock);
    return t.names.size();
}

} // namespace marrow
