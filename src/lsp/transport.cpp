#include "lsp/transport.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace marrow::lsp {

namespace {

constexpr std::size_t max_header_bytes = 64 * 1024;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The Content-Length of a header block, or npos when it has none that reads as a number.
std::size_t content_length(std::string_view headers) {
    while (!headers.empty()) {
        std::size_t end = headers.find("\r\n");
        std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !equal_ignoring_case(line.substr(0, colon), "content-length"))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        std::size_t n = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || ptr != value.data() + value.size())
            return std::string_view::npos;
        return n;
    }
    return std::string_view::npos;
}

} // namespace

bool FrameReader::fill() {
    if (at_ > 0 && at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
    } else if (at_ > (1 << 20)) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    char chunk[65536];
    while (true) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

Frame FrameReader::next() {
    // The headers, up to the blank line.
    std::size_t blank;
    while ((blank = buffer_.find("\r\n\r\n", at_)) == std::string::npos) {
        if (buffer_.size() - at_ > max_header_bytes) {
            at_ = buffer_.size(); // no end of headers in sight: drop what came
            return {FrameKind::Malformed, {}};
        }
        if (!fill())
            return {FrameKind::End, {}};
    }
    std::size_t length = content_length(std::string_view(buffer_).substr(at_, blank - at_));
    at_ = blank + 4;
    if (length == std::string_view::npos)
        return {FrameKind::Malformed, {}};
    if (length > max_message_bytes) {
        // Read past the body without keeping it.
        while (length > 0) {
            std::size_t have = std::min(length, buffer_.size() - at_);
            at_ += have;
            length -= have;
            if (length > 0 && !fill())
                return {FrameKind::End, {}};
        }
        return {FrameKind::Malformed, {}};
    }
    while (buffer_.size() - at_ < length)
        if (!fill())
            return {FrameKind::End, {}};
    Frame frame{FrameKind::Message, buffer_.substr(at_, length)};
    at_ += length;
    return frame;
}

bool write_frame(int fd, std::string_view body) {
    std::string message = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    message += body;
    std::string_view rest = message;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace marrow::lsp
