// The library's functions on the process: its command line, environment, console and clocks.
#include "interpreter/builtins/library_groups.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace marrow {
namespace {
bool waiting_enabled = true;
} // namespace

void set_waiting_enabled(bool enabled) {
    waiting_enabled = enabled;
}

namespace library {

// args(): the script's arguments, each a string.
Value args(std::span<Value>, LibraryHost& host) {
    ArrayItems out;
    for (const std::string& arg : host.script_arguments())
        out.push_back(Value::string(to_valid_utf8(arg)));
    return Value::array(std::move(out));
}

// exit(status): the script stops where it is and the process ends with the status (0 without
// one) once what it printed is written out. null, and nothing happens, for a status outside
// 0 to 255.
Value exit(std::span<Value> args, LibraryHost& host) {
    std::int64_t status = 0;
    if (!args.empty()) {
        if (!args[0].is(ValueKind::Number) || args[0].as_number() < 0 || args[0].as_number() > 255)
            return Value::null();
        status = args[0].as_number();
    }
    flush_out();
    host.request_exit(static_cast<int>(status));
    return Value::null();
}

// env(name): the environment variable's text (invalid UTF-8 replaced), null when it is unset.
Value env(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::String))
        return Value::null();
    const std::string& name = args[0].as_string();
    if (name.find('\0') != std::string::npos)
        return Value::null();
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return Value::null();
    return Value::string(to_valid_utf8(value));
}

// read_line(): one line of standard input without its line end ("\n" or "\r\n"), invalid UTF-8
// replaced; null at the end of input.
Value read_line(std::span<Value>, LibraryHost&) {
    flush_out();
    if (!console_input_enabled())
        return Value::null();
    char* buffer = nullptr;
    std::size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, stdin); // any length, NUL bytes kept
    if (length < 0) {
        std::free(buffer);
        if (interrupt_requested())
            return Value::error("Interrupted");
        std::clearerr(stdin); // a terminal can give more after an end of input
        return Value::null();
    }
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::string text = to_valid_utf8(line);
    std::free(buffer);
    return Value::string(std::move(text));
}

// eprint(values...): like print, to standard error.
Value eprint(std::span<Value> args, LibraryHost&) {
    std::string text;
    for (const Value& arg : args) {
        append_text(text, arg);
        text += '\n';
    }
    write_err(text);
    return Value::null();
}

// clock(): seconds on a monotonic clock, for measuring time spans.
Value clock(std::span<Value>, LibraryHost&) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Value::float_(std::chrono::duration<double>(now).count());
}

// time(): seconds since the epoch, with their fraction.
Value time(std::span<Value>, LibraryHost&) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return Value::float_(std::chrono::duration<double>(now).count());
}

// sleep(seconds): waits, in slices short enough that Ctrl-C stops it at once.
Value sleep(std::span<Value> args, LibraryHost&) {
    if (args.empty())
        return Value::null();
    double seconds = 0;
    if (args[0].is(ValueKind::Number))
        seconds = static_cast<double>(args[0].as_number());
    else if (args[0].is(ValueKind::Float))
        seconds = args[0].as_float();
    else
        return Value::null();
    if (!(seconds >= 0))
        return Value::null(); // negative or NaN
    if (!waiting_enabled)
        return Value::null();
    using Clock = std::chrono::steady_clock;
    // Past a century the wait is as good as forever; the clamp keeps the arithmetic finite.
    const double capped = std::min(seconds, 3.2e9);
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(capped));
    while (true) {
        if (interrupt_requested())
            return Value::error("Interrupted");
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return Value::null();
        const auto slice = std::min<Clock::duration>(end - now, std::chrono::milliseconds(50));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
        timespec wait{static_cast<std::time_t>(ns / 1'000'000'000),
                      static_cast<long>(ns % 1'000'000'000)};
        ::nanosleep(&wait, nullptr); // a signal cuts it short; the loop looks again
    }
}

} // namespace library
} // namespace marrow
