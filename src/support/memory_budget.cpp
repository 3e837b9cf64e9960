// The budget is kept by replacing the global operator new and delete. Each thread adds what it
// takes and gives back to its own count and reports that count to the shared one only when it
// passes a batch (a chunk of payload memory, a large string): a small block costs an add and a
// compare, never an atomic operation. The budget is checked when a thread reports, so it is kept
// to within one batch per thread.
#include "support/memory_budget.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace marrow {
namespace {

constexpr std::int64_t batch_bytes = 64 * 1024;
constexpr std::int64_t no_budget = std::numeric_limits<std::int64_t>::max();

constinit std::atomic<std::int64_t> counted{0};
constinit std::atomic<std::int64_t> budget{no_budget};
// What this thread took (or, below zero, gave back) since it last reported.
constinit thread_local std::int64_t unreported = 0;
constinit thread_local bool exempt = false;

// Set by a refusal, cleared once the count is back within the budget. Meanwhile the limit is
// the budget and a reserve: the error a refusal becomes needs a little memory of its own (its
// message, the report of it, the messages of the statements it fails), and what the failed
// operation's script held is freed only once that error is stored. Without the reserve a budget
// filled by small blocks would refuse the report too, and the process would end.
constinit std::atomic<bool> refused{false};

std::int64_t limit_after_refusal(std::int64_t most) noexcept {
    const std::int64_t reserve = std::clamp<std::int64_t>(most / 32, 256 * 1024, 8 << 20);
    return most < no_budget - reserve ? most + reserve : most;
}

// Reports unreported + size taken; false, with nothing changed, if that passes the budget.
[[gnu::noinline]] bool report_taken(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(no_budget / 4))
        return false;
    const std::int64_t pending = unreported + static_cast<std::int64_t>(size);
    const std::int64_t total = counted.fetch_add(pending, std::memory_order_relaxed) + pending;
    const std::int64_t most = budget.load(std::memory_order_relaxed);
    const bool after_refusal = refused.load(std::memory_order_relaxed);
    if (pending > 0 && total > (after_refusal ? limit_after_refusal(most) : most) && !exempt) {
        counted.fetch_sub(pending, std::memory_order_relaxed);
        refused.store(true, std::memory_order_relaxed);
        return false;
    }
    if (after_refusal && total <= most)
        refused.store(false, std::memory_order_relaxed);
    unreported = 0;
    return true;
}

[[gnu::noinline]] void report_given(std::size_t size) noexcept {
    const std::int64_t pending = unreported - static_cast<std::int64_t>(size);
    const std::int64_t total = counted.fetch_add(pending, std::memory_order_relaxed) + pending;
    if (total <= budget.load(std::memory_order_relaxed))
        refused.store(false, std::memory_order_relaxed);
    unreported = 0;
}

[[gnu::always_inline]] inline bool take(std::size_t size) noexcept {
    const std::int64_t pending = unreported + static_cast<std::int64_t>(size);
    if (size > static_cast<std::size_t>(batch_bytes) || pending > batch_bytes) [[unlikely]]
        return report_taken(size);
    unreported = pending;
    return true;
}

[[gnu::always_inline]] inline void give(std::size_t size) noexcept {
    const std::int64_t pending = unreported - static_cast<std::int64_t>(size);
    if (size > static_cast<std::size_t>(batch_bytes) || pending < -batch_bytes) [[unlikely]]
        return report_given(size);
    unreported = pending;
}

void* allocate(std::size_t size) {
    if (!take(size)) [[unlikely]]
        throw std::bad_alloc();
    for (;;) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) [[likely]]
            return memory;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            give(size);
            throw std::bad_alloc();
        }
        handler();
    }
}

void deallocate(void* memory, std::size_t size) noexcept {
    if (memory == nullptr)
        return;
    give(size);
    std::free(memory);
}

// A block given back without its size: malloc's own record of it, which is at most a few bytes
// more than was asked for (a page more for the largest blocks), so the count can only err low.
void deallocate(void* memory) noexcept {
    if (memory == nullptr)
        return;
    give(malloc_usable_size(memory));
    std::free(memory);
}

} // namespace

std::size_t default_memory_budget() noexcept {
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        bytes = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < bytes)
        bytes = static_cast<std::size_t>(limit.rlim_cur);
    return bytes;
}

void set_memory_budget(std::size_t bytes) noexcept {
    const auto most = static_cast<std::size_t>(no_budget);
    budget.store(static_cast<std::int64_t>(bytes < most ? bytes : most), std::memory_order_relaxed);
}

std::size_t memory_budget() noexcept {
    return static_cast<std::size_t>(budget.load(std::memory_order_relaxed));
}

std::size_t memory_in_use() noexcept {
    const std::int64_t total = counted.load(std::memory_order_relaxed) + unreported;
    return total > 0 ? static_cast<std::size_t>(total) : 0;
}

std::optional<std::size_t> parse_memory_size(std::string_view text) noexcept {
    std::size_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K':
        case 'k':
            unit = std::size_t{1} << 10;
            break;
        case 'M':
        case 'm':
            unit = std::size_t{1} << 20;
            break;
        case 'G':
        case 'g':
            unit = std::size_t{1} << 30;
            break;
        default:
            break;
        }
        if (unit != 1)
            text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::size_t count = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    if (count == 0 || count > static_cast<std::size_t>(no_budget) / unit)
        return std::nullopt;
    return count * unit;
}

MemoryBudgetExemption::MemoryBudgetExemption() noexcept : was_exempt_(exempt) {
    exempt = true;
}

MemoryBudgetExemption::~MemoryBudgetExemption() {
    exempt = was_exempt_;
}

bool charge_memory(std::size_t bytes) noexcept {
    return take(bytes);
}

void refund_memory(std::size_t bytes) noexcept {
    give(bytes);
}

} // namespace marrow

// The replacements: every form of new and delete without an alignment comes here (the aligned
// forms keep the library's own, which neither count nor come here).
[[gnu::noinline]] void* operator new(std::size_t size) {
    return marrow::allocate(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return marrow::allocate(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return marrow::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return marrow::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    marrow::deallocate(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept {
    marrow::deallocate(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t size) noexcept {
    marrow::deallocate(memory, size);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t size) noexcept {
    marrow::deallocate(memory, size);
}
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
    marrow::deallocate(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    marrow::deallocate(memory);
}
