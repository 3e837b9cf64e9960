// Arena: the memory of one syntax tree or one compiled program. Nodes are placed one after the
// other in large chunks and are never freed one by one; the chunks go when the arena goes. A
// large script makes millions of nodes: a node costs no allocation of its own, no allocator
// header and no destructor call, and the nodes of one function lie next to each other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace marrow {

class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Room for size bytes, aligned for any node (every node is trivially destructible).
    void* allocate(std::size_t size) {
        size = (size + alignment - 1) & ~(alignment - 1);
        if (size > static_cast<std::size_t>(end_ - next_))
            add_chunk(size);
        void* at = next_;
        next_ += size;
        return at;
    }

    // A node of type T made in place from the arguments (aggregate initialisation).
    template <class T, class... Args> T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= alignment);
        return new (allocate(sizeof(T))) T{std::forward<Args>(args)...};
    }

    // A copy of the items that lives as long as the arena.
    template <class T> std::span<const T> copy(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignment);
        if (items.empty())
            return {};
        void* at = allocate(items.size_bytes());
        std::memcpy(at, items.data(), items.size_bytes());
        return {static_cast<const T*>(at), items.size()};
    }

    std::string_view copy(std::string_view text) {
        std::span<const char> chars = copy(std::span<const char>(text));
        return {chars.data(), chars.size()};
    }

  private:
    static constexpr std::size_t alignment = 8; // of pointers, 64-bit integers and doubles
    static constexpr std::size_t first_chunk = 1024;
    static constexpr std::size_t largest_chunk = std::size_t{1} << 20;

    // A fresh chunk of at least size bytes; chunks double from a small first one, so a short
    // REPL entry stays small and a large script takes few chunks.
    void add_chunk(std::size_t size) {
        std::size_t chunk = std::max(size, next_chunk_);
        next_chunk_ = std::min(next_chunk_ * 2, largest_chunk);
        chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[chunk]));
        next_ = chunks_.back().get();
        end_ = next_ + chunk;
    }

    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t next_chunk_ = first_chunk;
};

} // namespace marrow
