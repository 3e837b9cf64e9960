// The framing of the language server protocol over a pair of file descriptors: each message is
// "Content-Length: N" (and perhaps other headers), a blank line, then N bytes of JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marrow::lsp {

enum class FrameKind {
    Message,   // body holds the bytes of one message
    Malformed, // headers without a usable Content-Length, or a body past the limit: skipped
    End,       // the input ended or failed
};

struct Frame {
    FrameKind kind = FrameKind::End;
    std::string body;
};

// The largest body taken; a larger one is read past and answered as malformed.
inline constexpr std::size_t max_message_bytes = std::size_t{256} << 20;

class FrameReader {
  public:
    explicit FrameReader(int fd) : fd_(fd) {}
    Frame next();

  private:
    bool fill(); // reads more into buffer_; false at the end of the input
    int fd_;
    std::string buffer_;
    std::size_t at_ = 0; // start of what is not yet taken
};

// Writes one message with its header; false when the output is gone.
bool write_frame(int fd, std::string_view body);

} // namespace marrow::lsp
