// The process-wide request to stop what runs: Ctrl-C asks, the interpreter and blocking module
// operations (a server loop) look. Safe to set from a signal handler.
#pragma once

namespace marrow {

void request_interrupt() noexcept;
bool interrupt_requested() noexcept;
void clear_interrupt() noexcept;

} // namespace marrow
