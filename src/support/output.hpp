// The console streams. Standard output is fully buffered when it is not a terminal and is flushed
// before every line on standard error (so 2>&1 keeps the script's order), before reading standard
// input and at exit.
//
// Standard output that cannot be written ends the process, the way a well-behaved filter ends: a
// reader that went away (a closed pipe) ends it at once and quietly by SIGPIPE, any other failure
// ("No space left on device") with one red line on standard error and status 1.
#pragma once

#include <string_view>

namespace marrow {

// Sets the buffering of standard output, ignores SIGPIPE (a closed socket is an ordinary failure
// for the modules), checks the flush at exit and turns memory exhaustion that nothing handled
// into fail_process("Out of memory"). Call once at start-up.
void init_console();

// Writes text to standard output (buffered).
void write_out(std::string_view text);

// Flushes standard output.
void flush_out();

// Flushes standard output, then writes text to standard error in one write.
void write_err(std::string_view text);

// Ends the process with one red line on standard error and status 1, without touching standard
// output again. For failures the process cannot go on from (memory its bookkeeping needs).
[[noreturn]] void fail_process(std::string_view message) noexcept;

} // namespace marrow
