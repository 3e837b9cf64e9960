#include "support/output.hpp"

#include "support/write_all.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace marrow {
namespace {

void write_stderr(std::string_view text) noexcept {
    (void)write_all(STDERR_FILENO, text); // nowhere left to complain to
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

// Standard output's buffer. The C library's stream is not used: when a write is cut short by a
// signal (the Ctrl-C handler is installed without SA_RESTART) it drops the rest of its buffer,
// and the script's output would lose a piece from its middle. Output is written from one thread
// at a time (the script's, while the thread that started it waits).
struct OutputBuffer {
    static constexpr std::size_t capacity = std::size_t{1} << 16;
    char data[capacity];
    std::size_t used = 0;
    bool by_line = true; // a terminal sees every line at once
};
OutputBuffer output;

// Empties the buffer; on a failure nothing of it is kept.
int drain() noexcept {
    const std::size_t used = std::exchange(output.used, 0);
    return write_all(STDOUT_FILENO, {output.data, used});
}

void checked_flush() noexcept {
    if (const int error = drain(); error != 0)
        output_failed(error);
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
    output.by_line = isatty(STDOUT_FILENO) != 0;
    std::atexit(checked_flush);
}

void write_out(std::string_view text) {
    if (text.size() > OutputBuffer::capacity - output.used) {
        checked_flush();
        if (text.size() >= OutputBuffer::capacity) {
            if (const int error = write_all(STDOUT_FILENO, text); error != 0)
                output_failed(error);
            return;
        }
    }
    std::memcpy(output.data + output.used, text.data(), text.size());
    output.used += text.size();
    if (output.by_line && text.find('\n') != std::string_view::npos)
        checked_flush();
}

void flush_out() {
    checked_flush();
}

void write_err(std::string_view text) {
    checked_flush();
    write_stderr(text);
}

void fail_process(std::string_view message) noexcept {
    drain(); // what the script printed still goes out; a failure here changes nothing
    write_stderr("\x1b[31mError: ");
    write_stderr(message);
    write_stderr("\x1b[0m\n");
    ::_exit(1);
}

} // namespace marrow
