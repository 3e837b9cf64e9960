/*
 * Writes a text by dropping each accepted part from the front, so every retry resumes at the first
 * unwritten byte.
 */
#include "support/write_all.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace marrow {

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            // Waits without a time limit; if poll itself fails, its errno is the one returned.
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

} // namespace marrow
