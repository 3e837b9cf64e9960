// dict_data.cpp: the dictionary's index. Entries keep their insertion order in a vector; small
// dicts are scanned, larger ones get an open-addressing index of hashes beside the entries.
#include "interpreter/value.hpp"

#include <bit>
#include <cstring>
#include <random>

namespace marrow {

namespace {

std::uint64_t hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return std::uint64_t{device()} << 32 ^ device();
    }();
    return seed;
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93u;
    h ^= h >> 32;
    return h;
}

// A seeded multiply-xorshift hash over 8-byte words: without the seed, colliding keys cannot be
// chosen in advance.
std::uint64_t key_hash(std::string_view key) {
    std::uint64_t h = hash_seed() ^ (key.size() * 0x9e3779b97f4a7c15u);
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ word) * 0xbf58476d1ce4e5b9u;
        h ^= h >> 29;
    }
    if (i < key.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + i, key.size() - i);
        h = (h ^ word) * 0xbf58476d1ce4e5b9u;
        h ^= h >> 29;
    }
    return mix(h);
}

constexpr std::uint64_t position_mask = 0xffffffffu;

// Keys are short: most that differ differ in length or first byte, which is told without a call
// to memcmp.
bool same_key(const std::string& a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return a[0] == b[0] &&
           (a.size() == 1 || std::memcmp(a.data() + 1, b.data() + 1, a.size() - 1) == 0);
}

std::uint64_t make_slot(std::uint64_t hash, std::size_t position) {
    return (hash & ~position_mask) | (position + 1);
}

} // namespace

std::size_t DictData::position_of(std::string_view key, std::uint64_t hash) const {
    std::size_t scan_from = 0;
    if (!slots_.empty() && indexed_ <= entries.size()) {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint64_t slot = slots_[i];
            if (slot == 0)
                break;
            if ((slot ^ hash) <= position_mask) { // same high half of the hash
                std::size_t position = (slot & position_mask) - 1;
                if (same_key(entries[position].first, key))
                    return position;
            }
        }
        scan_from = indexed_;
    }
    for (std::size_t position = scan_from; position < entries.size(); ++position) {
        if (same_key(entries[position].first, key))
            return position;
    }
    return npos;
}

std::size_t DictData::position_of(std::string_view key) const {
    return position_of(key, slots_.empty() ? 0 : key_hash(key));
}

const Value* DictData::find(std::string_view key) const {
    std::size_t position = position_of(key);
    return position == npos ? nullptr : &entries[position].second;
}

const Value* DictData::find(std::string_view key, std::uint32_t& hint) const {
    if (hint < entries.size() && same_key(entries[hint].first, key))
        return &entries[hint].second;
    const std::size_t position = position_of(key);
    if (position == npos)
        return nullptr;
    hint = static_cast<std::uint32_t>(position);
    return &entries[position].second;
}

Value* DictData::find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

void DictData::set(std::string key, Value value) {
    bool hashed = !slots_.empty() || entries.size() >= max_scanned_entries;
    std::uint64_t hash = hashed ? key_hash(key) : 0;
    std::size_t position = position_of(key, hash);
    if (position != npos) {
        entries[position].second = std::move(value);
        return;
    }
    entries.emplace_back(std::move(key), std::move(value));
    if (hashed)
        index_new_entries(hash);
}

// Brings the index up to date after an append; last_hash is the hash of the newest key.
void DictData::index_new_entries(std::uint64_t last_hash) {
    if (slots_.empty() || indexed_ + 1 != entries.size() || entries.size() * 2 > slots_.size()) {
        rebuild_index();
        return;
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t i = last_hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = make_slot(last_hash, indexed_);
    indexed_ = entries.size();
}

// Room for twice the entries keeps probe runs short; rebuilding at each doubling keeps set()
// amortised O(1). The old index goes first, so the two are never held at once; without an index
// (memory ran out) the dict is scanned.
void DictData::rebuild_index() {
    indexed_ = 0;
    std::vector<std::uint64_t>().swap(slots_);
    slots_.assign(std::bit_ceil(entries.size() * 2 + 2), 0);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        std::uint64_t hash = key_hash(entries[position].first);
        std::size_t i = hash & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = make_slot(hash, position);
    }
    indexed_ = entries.size();
}

} // namespace marrow
