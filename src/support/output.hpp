// The console streams. Standard output is fully buffered when it is not a terminal and is flushed
// before every line on standard error (so 2>&1 keeps the script's order), before reading standard
// input and at exit.
#pragma once

#include <string_view>

namespace marrow {

// Sets the buffering of standard output and ignores SIGPIPE. Call once at start-up.
void init_console();

// Writes text to standard output (buffered).
void write_out(std::string_view text);

// Flushes standard output; a failed flush is ignored.
void flush_out();

// Flushes standard output, then writes text to standard error in one write.
void write_err(std::string_view text);

} // namespace marrow
