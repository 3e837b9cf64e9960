#include "support/text_file.hpp"

#include "support/utf8_text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marrow {

TextFile read_text_file(const std::string& path) {
    TextFile result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = std::strerror(errno); // reading a folder fails here: "Is a directory"
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!is_valid_utf8(bytes)) {
        result.error = "stream did not contain valid UTF-8";
        return result;
    }
    result.text = std::move(bytes);
    return result;
}

} // namespace marrow
