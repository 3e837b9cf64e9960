#include "support/output.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace marrow {
namespace {

// Writes all of text to standard error with write(2): no buffer, no allocation.
void write_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere left to complain to
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void output_failed(int error) noexcept {
    if (error == EPIPE) {
        // The reader is gone: end as `yes | head -1` ends, by the signal we otherwise ignore.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
        ::_exit(128 + SIGPIPE);
    }
    write_stderr("\x1b[31mError: Cannot write standard output: ");
    write_stderr(std::strerror(error));
    write_stderr("\x1b[0m\n");
    ::_exit(1); // the buffered output is lost anyway; exit() would try to flush it again
}

// A Ctrl-C handler installed without SA_RESTART can cut a write short; the stream keeps what it
// could not write, so the write is simply tried again.
bool interrupted_write() noexcept {
    if (errno != EINTR)
        return false;
    std::clearerr(stdout);
    return true;
}

void checked_flush() noexcept {
    while (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (!interrupted_write())
            output_failed(errno);
    }
}

// Memory the interpreter's own bookkeeping cannot get (outside the operations that turn it into an
// error value) ends the process with one line instead of an abort.
[[noreturn]] void on_terminate() noexcept {
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            fail_process("Out of memory");
        } catch (const std::length_error&) {
            fail_process("Out of memory");
        } catch (...) {
        }
    }
    std::abort();
}

} // namespace

void init_console() {
    std::set_terminate(on_terminate);
    std::signal(SIGPIPE, SIG_IGN);
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::atexit(checked_flush); // runs before the C library's own unchecked flush
}

void write_out(std::string_view text) {
    while (true) {
        const std::size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
        if (n == text.size() && !std::ferror(stdout))
            return;
        if (!interrupted_write())
            output_failed(errno);
        text.remove_prefix(n);
    }
}

void flush_out() {
    checked_flush();
}

void write_err(std::string_view text) {
    checked_flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void fail_process(std::string_view message) noexcept {
    std::fflush(stdout); // what the script printed still goes out; a failure here changes nothing
    write_stderr("\x1b[31mError: ");
    write_stderr(message);
    write_stderr("\x1b[0m\n");
    ::_exit(1);
}

} // namespace marrow
