/*
 * SIGINT arriving between start_run() and end_run() sets a flag that end_run() reports; a second
 * one finds the flag set and ends the process.
 */
#include "support/ctrl_c.hpp"

#include "support/interrupt.hpp"

#include <pthread.h>

namespace marrow {
namespace {

volatile std::sig_atomic_t run_on = 0;
volatile std::sig_atomic_t run_interrupted = 0;
pthread_t owner;

void on_sigint(int) {
    if (pthread_equal(pthread_self(), owner) == 0) {
        pthread_kill(owner, SIGINT);
        return;
    }
    if (run_on == 0)
        return;
    if (run_interrupted != 0) {
        // SIGINT stays blocked while its handler runs, so the raised signal takes effect once this
        // returns.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    run_interrupted = 1;
    request_interrupt();
}

} // namespace

CtrlC::CtrlC() {
    run_on = 0;
    run_interrupted = 0;
    // Set before sigaction(), because the handler compares against it.
    owner = pthread_self();
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a read by input() returns instead of waiting on
    sigaction(SIGINT, &action, &saved_);
}

CtrlC::~CtrlC() {
    run_on = 0;
    sigaction(SIGINT, &saved_, nullptr);
}

void CtrlC::start_run() {
    // Cleared before run_on is set: a flag left from the last run would make the first Ctrl-C
    // fatal.
    run_interrupted = 0;
    run_on = 1;
}

bool CtrlC::end_run() {
    run_on = 0;
    return run_interrupted != 0;
}

bool CtrlC::interrupted() const {
    return run_interrupted != 0;
}

} // namespace marrow
