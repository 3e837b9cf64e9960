// run_program.cpp: files.run runs a program (without a shell, spawn.hpp), collects everything it
// writes and waits for it.
//
// Both pipes are read together (poll), so a program that fills one while we would be waiting on
// the other never blocks. Ctrl-C stops the program: it gets SIGINT, then SIGKILL if it is still
// there a moment later, and the script stops.
#include "modules/files/operations.hpp"
#include "modules/files/spawn.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace marrow::files {
namespace {

// Output past this (both streams together) stops the program: no script can hold it anyway.
constexpr std::size_t max_collected_bytes = std::size_t{1} << 30;

// A descriptor closed on every way out.
class Descriptor {
  public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void take(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

// 0 or the errno. Both ends are closed on exec: the program gets the write end as a copy.
int open_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipe.read_end.take(fds[0]);
    pipe.write_end.take(fds[1]);
    return 0;
}

// Ends the program for good: SIGINT, and SIGKILL after a grace time; then reaps it.
void stop_program(pid_t pid) {
    ::kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 20; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

enum class Collected { Done, Interrupted, TooLarge, Failed };

// Reads both pipes until both reach their end.
Collected collect(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> watched{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::array<std::string*, 2> into{&out, &err};
    std::array<char, 65536> buffer;
    int open = 2;
    while (open > 0) {
        if (interrupt_requested())
            return Collected::Interrupted;
        // A bounded wait: a Ctrl-C that another thread took is still seen soon.
        const int ready = ::poll(watched.data(), watched.size(), 100);
        if (ready < 0 && errno != EINTR)
            return Collected::Failed;
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                watched[i].fd = -1; // poll skips it from now on
                --open;
                continue;
            }
            into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            if (out.size() + err.size() > max_collected_bytes)
                return Collected::TooLarge;
        }
    }
    return Collected::Done;
}

// The program's status as files.start gives it; nullopt when the wait was interrupted.
std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
        if (interrupt_requested())
            return std::nullopt;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace

Value run(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("run requires a command/file path and optional arguments");
    std::vector<std::string> words = program_arguments(args);
    const std::string command = words.front();
    for (const std::string& word : words) {
        if (!reaches_system_whole(word))
            return system_failure("Failed to start", command, EINVAL);
    }
    Pipe out_pipe, err_pipe;
    if (int err = open_pipe(out_pipe))
        return system_failure("Failed to start", command, err);
    if (int err = open_pipe(err_pipe))
        return system_failure("Failed to start", command, err);
    SpawnSettings settings;
    if (int err = settings.prepare_pipes(out_pipe.write_end.get(), err_pipe.write_end.get()))
        return system_failure("Failed to start", command, err);
    flush_out(); // what the script printed comes before anything the program does
    pid_t pid = 0;
    if (int err = settings.spawn(pid, words))
        return system_failure("Failed to start", command, err);
    // Only the program holds the write ends now: their end of file is its end of output.
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();

    std::string out, err;
    const Collected collected = collect(out_pipe.read_end.get(), err_pipe.read_end.get(), out, err);
    if (collected != Collected::Done) {
        const int read_errno = errno;
        stop_program(pid);
        if (collected == Collected::Interrupted)
            return Value::error("Interrupted");
        if (collected == Collected::TooLarge)
            return Value::error(fmt::format("Output of '{}' too large", command));
        return Value::error(
            fmt::format("Failed to read from '{}': {}", command, std::strerror(read_errno)));
    }
    const std::optional<int> status = wait_for(pid);
    if (!status) {
        stop_program(pid);
        return Value::error("Interrupted");
    }
    if (*status < 0)
        return Value::error(fmt::format("Failed to wait for process: {}", std::strerror(errno)));
    DictData result;
    result.add_new("status", Value::number(*status));
    result.add_new("out", Value::string(to_valid_utf8(out)));
    result.add_new("err", Value::string(to_valid_utf8(err)));
    return Value::dict(std::move(result));
}

} // namespace marrow::files
