// The process-wide request to stop what runs: Ctrl-C asks, the interpreter and blocking module
// operations (a server loop) look. Safe to set from a signal handler.
#pragma once

namespace marrow {

void request_interrupt() noexcept;
bool interrupt_requested() noexcept;
void clear_interrupt() noexcept;

// Whether a step must be looked at closely: an interrupt is requested, or the process has asked
// for step checks for good (it runs scripts under a step budget). One load, made before every
// statement.
bool step_checks_needed() noexcept;
void require_step_checks() noexcept;

} // namespace marrow
