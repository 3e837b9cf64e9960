/*
 * Sets and clears separate bits of one shared atomic byte, so withdrawing an interrupt leaves the
 * demand for step checks standing.
 */
#include "support/interrupt.hpp"

namespace marrow {

using namespace interrupt_detail;

void request_interrupt() noexcept {
    flags.fetch_or(interrupt_bit, std::memory_order_relaxed);
}

void clear_interrupt() noexcept {
    flags.fetch_and(static_cast<std::uint8_t>(~interrupt_bit), std::memory_order_relaxed);
}

void require_step_checks() noexcept {
    flags.fetch_or(budget_bit, std::memory_order_relaxed);
}

} // namespace marrow
