#include "support/interrupt.hpp"

#include <atomic>
#include <cstdint>

namespace marrow {
namespace {

// Bit 0: an interrupt is requested. Bit 1: scripts in this process run under a step budget.
constexpr std::uint8_t interrupt_bit = 1;
constexpr std::uint8_t budget_bit = 2;
std::atomic<std::uint8_t> flags{0};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "set from a signal handler");

} // namespace

void request_interrupt() noexcept {
    flags.fetch_or(interrupt_bit, std::memory_order_relaxed);
}

bool interrupt_requested() noexcept {
    return (flags.load(std::memory_order_relaxed) & interrupt_bit) != 0;
}

void clear_interrupt() noexcept {
    flags.fetch_and(static_cast<std::uint8_t>(~interrupt_bit), std::memory_order_relaxed);
}

void require_step_checks() noexcept {
    flags.fetch_or(budget_bit, std::memory_order_relaxed);
}

bool step_checks_needed() noexcept {
    return flags.load(std::memory_order_relaxed) != 0;
}

} // namespace marrow
