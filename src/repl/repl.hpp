// The interactive loop: reads entries from standard input and runs each one in a single
// interpreter that lives as long as the loop, so one entry's variables stay visible to the next.
#pragma once

namespace marrow {

// Runs until "exit", "quit", exit(), the end of standard input or a read error. Gives the
// process status: the one exit() asked for, else 0.
int repl(bool locations = false);

} // namespace marrow
