/*
 * Downloads a URL by running curl as a child process and collecting its output in memory.
 * fetch_url opens a pipe each for output and errors, spawns curl, and lets drain read both until
 * they end or a limit is hit. It then reaps the child, and only after that turns the drain result
 * and the exit status into a FetchResult. Failures caused by a limit or an interrupt also fill
 * `bound`; other failures leave it empty.
 */
#include "driver/fetch_url.hpp"

#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace marrow {

namespace {

FetchResult failure(std::string_view detail) {
    return FetchResult{std::nullopt, fmt::format("Failed to fetch URL: {}", detail), {}};
}

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        Utf8Char c = decode_utf8(bytes, i);
        if (c.code < 0)
            text += "\uFFFD";
        else
            text.append(bytes.substr(i, c.length));
        // The loop advances only by this length, so it relies on decode_utf8 giving at least 1 for
        // an invalid byte too.
        i += c.length;
    }
    return text;
}

// Closes the descriptors it holds when it goes out of scope.
struct Pipe {
    // -1 marks an end that is not held. Code that closes an end itself must put -1 back, or the
    // destructor closes the same number again, which may by then belong to another file.
    int read = -1;
    int write = -1;
    ~Pipe() {
        for (int fd : {read, write})
            if (fd >= 0)
                ::close(fd);
    }
    bool open() {
        int fds[2];
        // O_CLOEXEC closes these descriptors when curl starts, leaving it only the copies made on
        // its standard output and error.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

enum class Drained { whole, failed, too_large, too_slow, no_memory, interrupted };

// Reads both pipes until both reach their end, the output grows beyond max_download_bytes, the
// deadline passes or an interrupt is requested (looked at every fifth of a second). Reading only
// one, or waiting for the child first, deadlocks as soon as the child fills the other pipe.
Drained drain(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes,
              std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, 2> fds{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out_bytes, &err_bytes};
    std::array<char, 1 << 16> buffer{};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // The cast drops fractions, so less than one millisecond left already counts as too slow.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Drained::too_slow;
        // With 5000 ms left poll waits at most 200 ms, with 50 ms left at most 50, so neither an
        // interrupt nor the deadline is noticed late.
        constexpr std::chrono::milliseconds look_again{200};
        int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min(left, look_again).count()));
        // Looked at before the result of poll, so an interrupt whose signal made poll fail with
        // EINTR is acted on at once.
        if (interrupt_requested())
            return Drained::interrupted;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Drained::failed;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll skips entries with a negative descriptor, which is how a finished pipe drops
            // out. Any event leads to a read, including a bare hang-up, where the read returns 0
            // and marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                fds[i].fd = -1; // the end, or an error: nothing more comes from this pipe
                continue;
            }
            // Caught here rather than passed straight on because the child still has to be killed
            // and reaped; fetch_url throws it again afterwards.
            try {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } catch (const std::bad_alloc&) {
                return Drained::no_memory;
            }
            // Checked after the append, so a text can pass the limit by at most one buffer, 65536
            // bytes. Exactly max_download_bytes is still accepted.
            if (sinks[i]->size() > max_download_bytes)
                return Drained::too_large;
        }
    }
    return Drained::whole;
}

// The total time limit: total_seconds, or the lower whole number of MARROW_FETCH_TIMEOUT.
int time_limit() {
    const char* chosen = std::getenv("MARROW_FETCH_TIMEOUT");
    if (chosen == nullptr)
        return total_seconds;
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(chosen, &end, 10);
    // Anything but a whole number from 1 to total_seconds falls back to total_seconds: "0" is too
    // small, "30s" leaves "s" unread, and an empty text has no digits.
    if (errno != 0 || end == chosen || *end != '\0' || seconds < 1 || seconds > total_seconds)
        return total_seconds;
    return static_cast<int>(seconds);
}

std::string too_large() {
    // The shift divides by 1048576, so a limit of 67108864 bytes would read as 64 MB.
    return fmt::format("larger than {} MB", max_download_bytes >> 20);
}

std::string too_slow(int seconds) {
    return fmt::format("timed out after {} seconds", seconds);
}

} // namespace

FetchResult fetch_url(const std::string& url) {
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return failure(std::strerror(errno));

    // The time limits are curl's own; the deadline of the drain is only a watchdog behind them.
    const int total = time_limit();
    std::string program = "curl";
    // -f makes curl fail on an HTTP error status, so an error page is not returned as the body,
    // and -L follows redirects. The connect and stall limits are cut to the total: with a total of
    // 5, neither exceeds 5 seconds.
    std::vector<std::string> options{"-s",
                                     "-f",
                                     "-L",
                                     "--connect-timeout",
                                     std::to_string(std::min(connect_seconds, total)),
                                     "--speed-limit",
                                     "1",
                                     "--speed-time",
                                     std::to_string(std::min(stall_seconds, total)),
                                     "--max-time",
                                     std::to_string(total),
                                     "--max-filesize",
                                     std::to_string(max_download_bytes),
                                     url};
    // The pointers refer to the strings' own buffers, so program and options must stay unchanged
    // until the spawn. The null pointer added last ends the list.
    std::vector<char*> argv{program.data()};
    for (std::string& option : options)
        argv.push_back(option.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // We ignore SIGPIPE; the child starts with the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so the default has to be asked for explicitly.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    flush_out(); // the child must not inherit our buffered output
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    int spawned = ::posix_spawnp(&pid, "curl", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == ENOENT)
        return FetchResult{std::nullopt, "curl is not installed", {}};
    if (spawned != 0)
        return failure(std::strerror(spawned));

    // A pipe reaches its end only when every write end is closed. If ours stayed open, drain would
    // wait for its deadline even after curl had finished.
    out.close_write();
    err.close_write();
    std::string body;
    std::string errors;
    // Two seconds beyond curl's own --max-time, for example 32 for a total of 30, so curl normally
    // stops first and reports the timeout itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(total + 2);
    const Drained drained = drain(out, err, body, errors, deadline);
    // Saved now because kill, close and waitpid may change errno before the message is built.
    const int drain_errno = errno;
    if (drained != Drained::whole) { // the child is stopped: nothing more of it is wanted
        ::kill(pid, SIGKILL);
        ::close(out.read);
        ::close(err.read);
        out.read = err.read = -1;
    }
    int status = 0;
    // Waits after a kill as well, so that no zombie process remains. A wait broken off by a signal
    // is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return failure(std::strerror(errno));
    }
    // Puts the bare reason in `bound` and the prefixed message in the error. The message is built
    // first because the reason is moved away after it.
    auto bounded = [](std::string reason) {
        FetchResult result = failure(reason);
        result.bound = std::move(reason);
        return result;
    };
    constexpr int curl_timed_out = 28;
    constexpr int curl_too_large = 63;
    // The drain result is judged before the exit status, since a child killed above would only
    // show that a signal ended it.
    if (drained == Drained::failed)
        return failure(std::strerror(drain_errno));
    if (drained == Drained::no_memory) // passed on once the child is gone
        throw std::bad_alloc();
    if (drained == Drained::interrupted)
        return bounded("interrupted");
    if (drained == Drained::too_large)
        return bounded(too_large());
    if (drained == Drained::too_slow)
        return bounded(too_slow(total));
    if (WIFEXITED(status) && WEXITSTATUS(status) == curl_timed_out)
        return bounded(too_slow(total));
    if (WIFEXITED(status) && WEXITSTATUS(status) == curl_too_large)
        return bounded(too_large());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failure(escape_controls(lossy_utf8(errors)));
    // A single invalid byte rejects the whole body, whereas curl's error text is repaired because
    // it is only shown.
    if (!is_valid_utf8(body))
        return failure("Invalid UTF-8");
    return FetchResult{std::move(body), {}, {}};
}

} // namespace marrow
