// The requests the web server answers for routes and static folders: HTTP/1.1 heads, bodies by
// length or chunked, percent-decoding, queries and forms, and the responses' text. Pure functions
// of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct RequestHead {
    std::string method; // as sent: methods are case-sensitive
    std::string target; // the request target as sent: path and query
    bool http10 = false;
    Fields fields; // names in lower case
    // The value of the first field of that (lower-case) name, or null.
    const std::string* field(std::string_view name) const;
    // Whether the connection stays open after this request's response.
    bool keep_alive() const;
};

// The head without its blank line; nothing for a head that is not a valid request.
std::optional<RequestHead> parse_request_head(std::string_view head);

// %XX escapes decoded (and "+" as a space when plus_is_space); a "%" without two hex digits stays.
std::string percent_decode(std::string_view text, bool plus_is_space);

// "a=1&b=x+y" as pairs, decoded (the form encoding); a later repeat of a name replaces its value.
Fields parse_form(std::string_view text);

// Reads a chunked body as its bytes arrive.
class ChunkedBody {
  public:
    enum class State { More, Done, Bad, TooLarge };
    explicit ChunkedBody(std::size_t limit) : limit_(limit) {}
    // Takes what it can from the front of `bytes`; how many bytes it used goes to `used`.
    State feed(std::string_view bytes, std::size_t& used);
    std::string& body() { return body_; }

  private:
    enum class Part { Size, Data, DataEnd, Trailer };
    std::size_t limit_;
    Part part_ = Part::Size;
    std::uint64_t left_ = 0;
    std::string body_;
};

// The reason phrase the server sends with a status code.
std::string_view reason_phrase(int status);

} // namespace marrow::http
