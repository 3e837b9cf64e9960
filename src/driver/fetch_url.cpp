#include "driver/fetch_url.hpp"

#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace marrow {

namespace {

FetchResult failure(std::string_view detail) {
    return FetchResult{std::nullopt, fmt::format("Failed to fetch URL: {}", detail)};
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
        i += c.length;
    }
    return text;
}

// Closes the descriptors it holds when it goes out of scope.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        for (int fd : {read, write})
            if (fd >= 0)
                ::close(fd);
    }
    bool open() {
        int fds[2];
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

// Reads both pipes until both reach their end. Reading only one, or waiting for the child first,
// deadlocks as soon as the child fills the other pipe.
bool drain(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes) {
    std::array<pollfd, 2> fds{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out_bytes, &err_bytes};
    std::array<char, 1 << 16> buffer{};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                fds[i].fd = -1; // the end, or an error: nothing more comes from this pipe
            else
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    return true;
}

} // namespace

FetchResult fetch_url(const std::string& url) {
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return failure(std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // We ignore SIGPIPE; the child starts with the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string program = "curl";
    std::array<std::string, 4> options{"-s", "-f", "-L", url};
    std::array<char*, 6> argv{program.data(),    options[0].data(), options[1].data(),
                              options[2].data(), options[3].data(), nullptr};
    flush_out(); // the child must not inherit our buffered output
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, "curl", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == ENOENT)
        return FetchResult{std::nullopt, "curl is not installed"};
    if (spawned != 0)
        return failure(std::strerror(spawned));

    out.close_write();
    err.close_write();
    std::string body;
    std::string errors;
    const bool drained = drain(out, err, body, errors);
    const int drain_errno = errno;
    if (!drained) { // a child blocked on a full pipe ends once nobody reads it
        ::close(out.read);
        ::close(err.read);
        out.read = err.read = -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return failure(std::strerror(errno));
    }
    if (!drained)
        return failure(std::strerror(drain_errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failure(lossy_utf8(errors));
    if (!is_valid_utf8(body))
        return failure("Invalid UTF-8");
    return FetchResult{std::move(body), {}};
}

} // namespace marrow
