// Reading a response off the wire: where it ends (by Content-Length, chunked framing, or the end
// of the connection), and its parts. Pure functions of the bytes, so they can be tested and fuzzed
// without a socket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::http {

// Follows the bytes of one response as they arrive and tells when it is complete. Interim 1xx
// responses before the final one are part of it.
class ResponseFrame {
  public:
    // no_body: the request was HEAD, so the response has a head only.
    explicit ResponseFrame(bool no_body) : no_body_(no_body) {}

    // Looks at everything received so far (the earlier bytes unchanged): the length of the
    // complete response once it is known, else nothing. Sets error() for framing it cannot follow.
    std::optional<std::size_t> complete(std::string_view bytes);
    // True once the head gave the body's length or chunked framing: an end of the connection
    // before the end of the response then cuts it short.
    bool framed() const { return state_ == State::Length || state_ == State::Chunked; }
    const std::string& error() const { return error_; }

  private:
    enum class State { Head, Length, Chunked, UntilClose, Failed };
    std::optional<std::size_t> read_head(std::string_view bytes);
    std::optional<std::size_t> read_chunks(std::string_view bytes);

    bool no_body_;
    State state_ = State::Head;
    std::size_t start_ = 0;   // where the current head begins
    std::size_t scanned_ = 0; // how far the current head or chunk line was searched
    std::size_t end_ = 0;     // Length: where the body ends; Chunked: where the next chunk starts
    std::string error_;
};

// A complete response taken apart: the status code, the header fields (names in lower case, in
// order) and the body, chunked framing removed. Interim 1xx responses are skipped.
struct ParsedResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
std::optional<ParsedResponse> parse_response(std::string_view bytes, bool no_body);

// The field lines of a head (from after its first line to the blank line), names in lower case,
// values without surrounding spaces and tabs.
std::vector<std::pair<std::string, std::string>> parse_fields(std::string_view lines);

} // namespace marrow::http
