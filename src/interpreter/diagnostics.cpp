/*
 * Builds each diagnostic as a complete string before handing it to write_err. The debug switch is
 * shared by the whole process, while the error locator and the error count belong to each thread,
 * so interpreters on different threads don't mix theirs.
 */
#include "interpreter/diagnostics.hpp"

#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <utility>

namespace marrow {
namespace {

void write_line(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message).push_back('\n');
    write_err(line);
}

} // namespace

std::atomic<bool> runtime_debug_switch{false};

void set_runtime_debug(bool on) {
    // Relaxed order is enough: the flag publishes no other data.
    runtime_debug_switch.store(on, std::memory_order_relaxed);
}

namespace {
thread_local ErrorLocator* error_locator = nullptr;
} // namespace

ErrorLocator* set_error_locator(ErrorLocator* locator) {
    // The locator is not owned here. Whoever installs one must put the returned one back before
    // destroying its own, or report_error would call through a dangling pointer.
    return std::exchange(error_locator, locator);
}

namespace {
thread_local std::size_t errors_reported = 0;
}

std::size_t reported_error_count() {
    return errors_reported;
}

void report_error(std::string_view message) {
    // Tested before the count, so a suppressed error is not counted either.
    if (interrupt_requested())
        return; // the run is being abandoned: an error now is one the interruption caused
    ++errors_reported;
    if (error_locator == nullptr) {
        write_line("\x1b[31m[\x1b[91mERROR\x1b[31m]\x1b[0m ", message);
        return;
    }
    std::string lines = fmt::format("\x1b[31m[\x1b[91mERROR\x1b[31m]\x1b[0m {}\n", message);
    lines += error_locator->locations();
    write_err(lines); // one write: the locations stay with their line
}

void debug_line(std::string_view message) {
    if (runtime_debug())
        write_line("\x1b[33m[\x1b[93mDEBUG\x1b[33m]\x1b[0m ", message);
}

void debug_call_line(std::string_view message) {
    if (runtime_debug())
        write_line("\x1b[33m[\x1b[93mDEBUG CALL\x1b[33m]\x1b[0m ", message);
}

} // namespace marrow
