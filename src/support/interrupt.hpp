// The process-wide request to stop what runs: Ctrl-C asks, the interpreter and blocking module
// operations (a server loop) look. Safe to set from a signal handler.
#pragma once

#include <atomic>
#include <cstdint>

namespace marrow {

namespace interrupt_detail {
// Bit 0: an interrupt is requested. Bit 1: scripts in this process run under a step budget.
inline constexpr std::uint8_t interrupt_bit = 1;
inline constexpr std::uint8_t budget_bit = 2;
inline std::atomic<std::uint8_t> flags{0};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "set from a signal handler");
} // namespace interrupt_detail

void request_interrupt() noexcept;
inline bool interrupt_requested() noexcept {
    using namespace interrupt_detail;
    return (flags.load(std::memory_order_relaxed) & interrupt_bit) != 0;
}
void clear_interrupt() noexcept;

// Whether a step must be looked at closely: an interrupt is requested, or the process has asked
// for step checks for good (it runs scripts under a step budget). One load, made before every
// statement.
inline bool step_checks_needed() noexcept {
    return interrupt_detail::flags.load(std::memory_order_relaxed) != 0;
}
void require_step_checks() noexcept;

} // namespace marrow
