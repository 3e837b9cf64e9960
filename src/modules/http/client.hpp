// The HTTP client: one request over plain TCP, the server's whole answer back as text.
#pragma once

#include "interpreter/value.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::http {

// Where a URL points. The Host header carries the host without the port.
struct Target {
    std::string host;
    std::uint16_t port = 80;
    bool tls = false; // https://: port 443 unless given
    std::string path;
};

// Splits a URL: white space trimmed at both ends, an optional "http://" or "https://", the path
// from the first
// "/" (else "/"), the host before the first ":", the port after it (80 unless it is a plain
// decimal number up to 65535, with an optional "+"; 443 for "https://"). An error message for a
// URL holding a space or a control character, which would change the request's text.
struct SplitUrl {
    std::optional<Target> target;
    std::string error;
};
SplitUrl split_url(std::string_view url);

// The longest answer a request reads unless its options say otherwise: an endless answer fails
// here, long before the string limit.
inline constexpr std::size_t default_response_limit = std::size_t{256} << 20;

// How one request may go: its time limits, the most it reads, headers sent after the fixed ones.
struct ClientOptions {
    std::chrono::milliseconds connect_timeout{10'000}; // for the whole connect, every address
    std::chrono::milliseconds idle_timeout{30'000};    // without a byte sent or received
    std::chrono::milliseconds total_timeout{300'000};  // for the whole exchange after connecting
    std::size_t limit = default_response_limit;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The request text sent for method, target, body and the extra headers.
std::string request_text(std::string_view method, const Target& target, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

// Sends one request and reads its answer: a String holding the complete response as received,
// or an Error value naming the cause. The answer ends where its Content-Length or chunked framing
// says, else when the server closes; an answer longer than options.limit fails instead of
// exhausting memory. The method is sent as given; one holding a space or a control character,
// or a header with a line break, is refused unsent.
Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   const ClientOptions& options);

// http_request() with default options but the given limit.
Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   std::size_t limit);

// http_request() taken apart: a dict {status, headers, body}, the headers a dict with lower-case
// names (repeated ones joined by ", "), the body without chunked framing.
Value http_request_parts(std::string_view url, std::string_view method, std::string_view body,
                         const ClientOptions& options);

} // namespace marrow::http
