// Runtime diagnostics on standard error: error lines always, debug and call-trace lines only when
// the process-wide runtime debug switch is on. Colour sequences are written whether or not the
// stream is a terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace marrow {

extern std::atomic<bool> runtime_debug_switch;

void set_runtime_debug(bool on);
// Tested on every call: inline, so the switched-off log costs one load.
inline bool runtime_debug() {
    return runtime_debug_switch.load(std::memory_order_relaxed);
}

// What follows each error line when runtime error locations are on (--locations): the dim
// "  at FILE:LINE:COLUMN in FUNCTION" lines of the interpreter that is running.
class ErrorLocator {
  public:
    virtual ~ErrorLocator() = default;
    virtual std::string locations() const = 0;
};

// Makes locator (or nullptr) the one report_error asks on this thread; returns the one before.
ErrorLocator* set_error_locator(ErrorLocator* locator);

// "[ERROR] message" in red, then the locations if a locator is set.
void report_error(std::string_view message);
// How many error lines report_error has written on this thread (the test runner counts a test's).
std::size_t reported_error_count();
// "[DEBUG] message" in yellow, when the switch is on.
void debug_line(std::string_view message);
// "[DEBUG CALL] message" in yellow, when the switch is on.
void debug_call_line(std::string_view message);

} // namespace marrow
