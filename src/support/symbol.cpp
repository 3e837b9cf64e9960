#include "support/symbol.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15u;

std::uint32_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A number made of the name's bytes, read a word at a time and never past the name. Up to eight
// bytes it holds every byte, so with the length it tells the name from every other; a longer
// name's key mixes its first and last eight bytes.
std::uint64_t name_key(const char* p, std::size_t n) {
    if (n > 8)
        return load64(p) * golden ^ load64(p + n - 8);
    if (n >= 4)
        return std::uint64_t{load32(p)} << 32 | load32(p + n - 4);
    auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
}

// Every bit of the key and length moves the low bits, which pick the slot.
std::size_t slot_hash(std::uint64_t key, std::size_t n) {
    std::uint64_t h = key ^ (n * golden);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

// The rest of the test for names with equal keys and lengths.
bool same_long_name(const char* stored, const char* p, std::size_t n) {
    if (n <= 8)
        return true;
    if (n <= 16)
        return load64(stored) == load64(p) && load64(stored + n - 8) == load64(p + n - 8);
    return std::memcmp(stored, p, n) == 0;
}

} // namespace

Symbol SymbolCache::intern(std::string_view name) {
    const std::size_t n = name.size();
    if (n == 0 || text_.size() + n > UINT32_MAX)
        return marrow::intern(name); // the empty name is no_symbol, the free-slot mark
    const std::uint64_t key = name_key(name.data(), n);
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_hash(key, n) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.symbol == no_symbol) {
            slot = {key, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(text_.size()),
                    marrow::intern(name)};
            text_ += name;
            ++used_;
            return slot.symbol;
        }
        if (slot.key == key && slot.length == n &&
            same_long_name(text_.data() + slot.offset, name.data(), n))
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
        std::size_t i = slot_hash(slot.key, slot.length) & mask;
        while (slots_[i].symbol != no_symbol)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace marrow
