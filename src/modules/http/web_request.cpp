/*
 * Turns raw bytes into request parts: splits a head into method, target and checked fields,
 * decodes percent escapes and form pairs, and takes a chunked body apart as it arrives. A head or
 * chunk that breaks the syntax is reported through the return value and not repaired. A head is
 * parsed in one call from its complete text, while a chunked body may come in pieces of any size,
 * with its position kept in the object between calls.
 */
#include "modules/http/web_request.hpp"

#include "modules/http/response.hpp"

#include <charconv>

namespace marrow::http {
namespace {

// Gives -1 for a character that is no hex digit, so percent_decode can tell it from the digit 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A token character of a method: visible ASCII but no separators.
bool is_token(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// Looks for one item in a comma-separated field value, whatever the item's case. The token must be
// given in lower case, since only the item's letters are folded.
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.size() == token.size()) {
            bool same = true;
            // Setting bit 0x20 turns 'K' (0x4B) into 'k' (0x6B) and leaves '-' (0x2D) as it is, so
            // "Keep-Alive" equals "keep-alive".
            for (std::size_t i = 0; i < item.size() && same; ++i)
                same = (item[i] | 0x20) == token[i];
            if (same)
                return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

} // namespace

const std::string* RequestHead::field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

bool RequestHead::keep_alive() const {
    const std::string* connection = field("connection");
    if (http10)
        return connection != nullptr && has_token(*connection, "keep-alive");
    return connection == nullptr || !has_token(*connection, "close");
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
    // Some clients send a line break before the request; it is skipped.
    while (head.starts_with("\r\n"))
        head.remove_prefix(2);
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t first = line.find(' ');
    // With no first space there must be no second search: npos + 1 wraps to 0 and would start
    // again at the front.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are accepted, so "GET /a b HTTP/1.1", which has three, is refused.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return std::nullopt;
    RequestHead request;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    const std::string_view version = line.substr(second + 1);
    if (!is_token(request.method) || request.target.empty() ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    for (char c : request.target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return std::nullopt;
    }
    request.http10 = version == "HTTP/1.0";
    const std::string_view lines =
        line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    // A field line must have a name and a colon; anything else (a folded line, a bare word)
    // makes the request invalid rather than be guessed at.
    std::string_view rest = lines;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view field = rest.substr(0, end);
        const std::size_t colon = field.find(':');
        // is_token also refuses blanks, so "Host : x" fails on its name, as does a folded line,
        // which starts with a space or tab.
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon)))
            return std::nullopt;
        // Lines are split only at "\r\n" pairs, so a lone CR or LF would still be inside the
        // field; refusing it keeps line breaks out of the values.
        for (char c : field) {
            if (c == '\0' || c == '\r' || c == '\n')
                return std::nullopt;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    request.fields = parse_fields(lines);
    return request;
}

// Decodes in one pass and never looks at its own output: "%2541" becomes "%41", not "A". The
// result can hold any byte, zero and invalid UTF-8 included.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: for "%41" the last index is 2, below the size 3,
        // while a cut-off "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

// Pairs are cut at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays inside its name
// or value. A repeated name keeps its first place: "a=1&b=2&a=3" gives a=3, then b=2.
Fields parse_form(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        std::string name = percent_decode(pair.substr(0, equals), true);
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : percent_decode(pair.substr(equals + 1), true);
        bool replaced = false;
        for (auto& [key, old] : fields) {
            if (key == name) {
                old = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            fields.emplace_back(std::move(name), std::move(value));
    }
    return fields;
}

// Goes round Size, Data and DataEnd until a chunk of size 0 leads to Trailer. After More the
// caller must pass the bytes beyond used again, with the newer ones behind them, as an incomplete
// line is not kept here. "4\r\nWiki\r\n0\r\n\r\n" is taken in steps of 3, 4, 2, 3 and 2 bytes, so
// used is 14 at Done.
ChunkedBody::State ChunkedBody::feed(std::string_view bytes, std::size_t& used) {
    used = 0;
    for (;;) {
        const std::string_view rest = bytes.substr(used);
        switch (part_) {
        case Part::Size: {
            const std::size_t end = rest.find("\r\n");
            // The line may still be on its way, but after more than 1024 bytes without a line end
            // it is given up.
            if (end == std::string_view::npos)
                return rest.size() > 1024 ? State::Bad : State::More;
            std::string_view size = rest.substr(0, end);
            size = size.substr(0, size.find(';'));
            while (!size.empty() && (size.back() == ' ' || size.back() == '\t'))
                size.remove_suffix(1);
            std::uint64_t value = 0;
            auto [stop, error] = std::from_chars(size.data(), size.data() + size.size(), value, 16);
            // The whole text must be hex digits: "1g" stops early and a number beyond 64 bits
            // gives an error, so both are Bad.
            if (size.empty() || error != std::errc() || stop != size.data() + size.size())
                return State::Bad;
            // Checked before the chunk's data is taken, so feed never grows body_ past limit_.
            // Adding value to the size instead could overflow.
            if (value > limit_ - body_.size())
                return State::TooLarge;
            used += end + 2;
            left_ = value;
            part_ = value == 0 ? Part::Trailer : Part::Data;
            break;
        }
        case Part::Data: {
            if (rest.empty())
                return State::More;
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(left_, rest.size()));
            body_.append(rest.substr(0, take));
            used += take;
            left_ -= take;
            if (left_ == 0)
                part_ = Part::DataEnd;
            break;
        }
        case Part::DataEnd:
            if (rest.size() < 2)
                return State::More;
            if (!rest.starts_with("\r\n"))
                return State::Bad;
            used += 2;
            part_ = Part::Size;
            break;
        case Part::Trailer: {
            // Trailer fields are read and dropped, up to the blank line.
            const std::size_t end = rest.find("\r\n");
            if (end == std::string_view::npos)
                return rest.size() > 8192 ? State::Bad : State::More;
            // The line is counted before the test for a blank one, so at Done the bytes beyond
            // used are those that follow the body.
            used += end + 2;
            if (end == 0)
                return State::Done;
            break;
        }
        }
    }
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view reason_phrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace marrow::http
