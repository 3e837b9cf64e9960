// The HTTP client: one request over plain TCP, the server's whole answer back as text.
#pragma once

#include "interpreter/value.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrow::http {

// Where a URL points. The Host header carries the host without the port.
struct Target {
    std::string host;
    std::uint16_t port = 80;
    std::string path;
};

// Splits a URL: white space trimmed at both ends, an optional "http://", the path from the first
// "/" (else "/"), the host before the first ":", the port after it (80 unless it is a plain
// decimal number up to 65535, with an optional "+"). An error message for "https://" and for a
// URL holding a space or a control character, which would change the request's text.
struct SplitUrl {
    std::optional<Target> target;
    std::string error;
};
SplitUrl split_url(std::string_view url);

// The request text sent for method, target and body.
std::string request_text(std::string_view method, const Target& target, std::string_view body);

// Sends one request and reads the answer until the server closes the connection: a String, or
// an Error value. An answer longer than `limit` bytes fails instead of exhausting memory. The
// method is sent as given; one holding a space or a control character is refused unsent.
Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   std::size_t limit);

} // namespace marrow::http
