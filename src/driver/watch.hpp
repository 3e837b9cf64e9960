// marrow SCRIPT --watch: runs the script, and runs it again whenever it or a script module it uses
// (directly or through other modules) is saved. A change stops the running script at its next
// statement, loop turn or call (a blocked accept or sleep is woken); the window of the run before
// stays open for the next one, and a server's port is bound again at once (the listener uses
// SO_REUSEADDR). Ctrl-C ends the watch.
#pragma once

#include "driver/command_line.hpp"

namespace marrow {

// Gives the exit status once Ctrl-C ends the watch (130). The driver has read the script once.
int watch_script(const command::Run& run);

} // namespace marrow
