// The two-stage Ctrl-C of a script run and of a REPL entry. While a run is on, the first Ctrl-C
// asks it to stop (request_interrupt(), which the interpreter clears when the run returns): the
// script stops at its next statement, loop turn or call, and what it printed is still written
// out. A second one in the same run ends the process as SIGINT normally would, for a builtin
// that blocks and never looks. Between runs (the REPL at its prompt) the handler does nothing:
// its arrival alone makes a blocked read fail.
#pragma once

#include <csignal>

namespace marrow {

// Installs the handler for its lifetime (without SA_RESTART, so a blocked read returns EINTR)
// and restores the one before. The signal is passed on to the thread that made it, wherever it
// lands: that thread's blocked calls are the ones to cut short. One at a time per process.
class CtrlC {
  public:
    CtrlC();
    ~CtrlC();
    CtrlC(const CtrlC&) = delete;
    CtrlC& operator=(const CtrlC&) = delete;

    // A run starts: the next Ctrl-C asks it to stop.
    void start_run();
    // The run is over; true when Ctrl-C interrupted it.
    bool end_run();
    // Whether Ctrl-C interrupted the current (or last) run.
    bool interrupted() const;

  private:
    struct sigaction saved_ {};
};

} // namespace marrow
