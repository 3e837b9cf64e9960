// The memory budget: every block taken through operator new (the text of strings, the items of
// arrays and dicts, the chunks of the payload memory, the buffers builtins and modules build
// their results in) counts against one limit for the process. Past it, operator new throws
// std::bad_alloc as a failed malloc does, so the operation that asked becomes the error value
// "Out of memory" and the script goes on, long before the machine runs out.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace marrow {

// Half of physical memory, and never more than the address-space limit when one is set.
std::size_t default_memory_budget() noexcept;

// Sets the budget in bytes. Until it is first set there is none.
void set_memory_budget(std::size_t bytes) noexcept;
std::size_t memory_budget() noexcept;

// Bytes counted now (to within what each thread has not yet reported, a few hundred KB).
std::size_t memory_in_use() noexcept;

// "512M", "64m", "2G", "300K", "1048576" (bytes): a positive size that fits; nullopt otherwise.
std::optional<std::size_t> parse_memory_size(std::string_view text) noexcept;

// While one lives, this thread's blocks are counted but never refused: for the little memory
// that freeing needs (the worklist of a nested array being dropped), which must not fail.
class MemoryBudgetExemption {
  public:
    MemoryBudgetExemption() noexcept;
    ~MemoryBudgetExemption();
    MemoryBudgetExemption(const MemoryBudgetExemption&) = delete;
    MemoryBudgetExemption& operator=(const MemoryBudgetExemption&) = delete;

  private:
    bool was_exempt_;
};

// Blocks kept outside operator new (a realloc'd read buffer, the elements of a large array) take
// their share with these.
bool charge_memory(std::size_t bytes) noexcept;
void refund_memory(std::size_t bytes) noexcept;

} // namespace marrow
