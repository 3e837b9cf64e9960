// What the server answers, as a pure function of the bytes a connection's first receive returned:
// no socket, no clock, so it can be fuzzed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace marrow::http {

// The server receives once, at most this many bytes, and answers from them.
inline constexpr std::size_t max_request_bytes = 1024;

// The answer when no page matches: exactly 80 bytes.
inline constexpr std::string_view not_found_response =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot Found";

// The path a request asks for: its bytes decoded as UTF-8 with every invalid sequence replaced by
// U+FFFD, split at Unicode white space; the second piece, or "/" when there are fewer than two.
// The method is not looked at; a query or fragment stays part of the path.
std::string request_path(std::string_view received);

// The 200 response that serves content.
std::string page_response(std::string_view content);

// The complete response of the page that a request whose head is `received` asks for, or null.
std::shared_ptr<const std::string> find_page(std::string_view received);

// The complete response to a request whose first receive returned `received`: the page of the
// first route with that path, else the 404 response.
std::shared_ptr<const std::string> respond(std::string_view received);

} // namespace marrow::http
