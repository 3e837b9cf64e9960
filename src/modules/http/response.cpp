/*
 * Finds where an HTTP response ends while its bytes are still arriving, and takes a complete one
 * apart. ResponseFrame is a state machine: it starts at the head, which decides between a fixed
 * length, chunks and reading until the connection closes, and it remembers offsets between calls,
 * so each call must pass the same bytes again with any new ones appended. parse_response keeps no
 * state and walks the whole response in one pass. Both rest on the same helpers for status lines,
 * header fields, body framing and chunk sizes, so a change to a helper affects both.
 */
#include "modules/http/response.hpp"

#include <charconv>
#include <cstdint>

namespace marrow::http {
namespace {

// Changes ASCII letters only, whatever the locale, and leaves other bytes alone.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `lower_case` must already be in lower case.
bool equals_lower(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower_case[i])
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The code of a status line "HTTP/x.y NNN ...", or nothing.
std::optional<int> status_of(std::string_view line) {
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    const std::size_t space = line.find(' ');
    // The three digits must be there before they are read: in "HTTP/1.1 200" the space is at 8, so
    // at least 12 bytes are needed.
    if (space == std::string_view::npos || line.size() < space + 4)
        return std::nullopt;
    int code = 0;
    const char* first = line.data() + space + 1;
    auto [end, error] = std::from_chars(first, first + 3, code);
    // Fewer than three digits, as in "20 ", stop the conversion early and are refused.
    if (error != std::errc() || end != first + 3)
        return std::nullopt;
    return code;
}

// The size at the start of a chunk line (hexadecimal, extensions after ';' ignored).
std::optional<std::uint64_t> chunk_size(std::string_view line) {
    // For "1A;name=x" this leaves "1A", which is 26. Without a semicolon, substr takes the whole
    // line.
    const std::size_t semicolon = line.find(';');
    line = trim(line.substr(0, semicolon));
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // The whole text must be digits: "0x1A" stops at the x and is refused, as is a size beyond 64
    // bits.
    if (line.empty() || error != std::errc() || end != line.data() + line.size())
        return std::nullopt;
    return size;
}

// How the header fields delimit the body. With neither chunked nor length set, the body runs to
// the end of the connection.
struct Framing {
    bool chunked = false;
    std::optional<std::uint64_t> length;
    bool bad = false;
};

// Compares names exactly, so it needs the lower-case names that parse_fields produces.
Framing framing_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    Framing framing;
    for (const auto& [name, value] : fields) {
        if (name == "transfer-encoding") {
            const std::string_view v = trim(value);
            // Only the end of the value counts, since chunked is the last coding applied: "gzip,
            // chunked" qualifies.
            framing.chunked = v.size() >= 7 && equals_lower(v.substr(v.size() - 7), "chunked");
        } else if (name == "content-length") {
            std::uint64_t length = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // Repeating the same length is accepted; two different ones, a sign, an empty value or
            // an overflow make the framing bad.
            if (error != std::errc() || end != value.data() + value.size() ||
                (framing.length && *framing.length != length))
                framing.bad = true;
            framing.length = length;
        }
    }
    return framing;
}

} // namespace

std::vector<std::pair<std::string, std::string>> parse_fields(std::string_view lines) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!lines.empty()) {
        const std::size_t end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, end);
        // The last line may lack its CRLF, as it does when a head was cut at the blank line; the
        // rest is then empty and the loop ends.
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
        const std::size_t colon = line.find(':');
        // Lines without a name are dropped rather than failing the whole head.
        if (colon == std::string_view::npos || colon == 0)
            continue;
        std::string name(line.substr(0, colon));
        for (char& c : name)
            c = lower(c);
        fields.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    }
    return fields;
}

std::optional<std::size_t> ResponseFrame::complete(std::string_view bytes) {
    switch (state_) {
    case State::Head:
        return read_head(bytes);
    case State::Length:
        // Bytes past end_ may already be there; the returned length leaves them out.
        if (bytes.size() >= end_)
            return end_;
        return std::nullopt;
    case State::Chunked:
        return read_chunks(bytes);
    case State::UntilClose:
    case State::Failed:
        // Neither state ever completes by itself: the caller ends the read, and error() tells a
        // failure from a body that runs until close.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> ResponseFrame::read_head(std::string_view bytes) {
    for (;;) {
        // Steps back three bytes, because the blank line may be split between receives: if 100
        // bytes ended in \r\n\r, the search resumes at 97 and finds it once \n arrives.
        const std::size_t from = scanned_ > start_ + 3 ? scanned_ - 3 : start_;
        const std::size_t blank = bytes.find("\r\n\r\n", from);
        if (blank == std::string_view::npos) {
            scanned_ = bytes.size();
            return std::nullopt;
        }
        const std::string_view head = bytes.substr(start_, blank - start_);
        const std::size_t head_end = blank + 4;
        // The head excludes its blank line, so a status line without fields has no CRLF at all,
        // and substr then takes all of it.
        const std::size_t line_end = head.find("\r\n");
        const std::optional<int> status = status_of(head.substr(0, line_end));
        if (!status) { // not HTTP: whatever comes until the end is the answer
            state_ = State::UntilClose;
            return std::nullopt;
        }
        // 101 is final although it is in the 1xx range: no further HTTP response follows it.
        if (*status >= 100 && *status < 200 && *status != 101) {
            start_ = scanned_ = head_end; // an interim response: the final one follows
            continue;
        }
        // These end with the head, whatever their fields say. Here `< 200` is left with 101 and
        // codes below 100.
        if (no_body_ || *status == 204 || *status == 304 || *status < 200)
            return head_end;
        const Framing framing = framing_of(
            parse_fields(line_end == std::string_view::npos ? "" : head.substr(line_end + 2)));
        // Tested before chunked, so a bad Content-Length fails the response even when it is
        // chunked. With a valid length, chunked wins.
        if (framing.bad) {
            state_ = State::Failed;
            error_ = "invalid Content-Length";
            return std::nullopt;
        }
        if (framing.chunked) {
            state_ = State::Chunked;
            // The first chunk line starts right after the head, and part of the body may have
            // arrived with it, so reading goes on at once.
            end_ = scanned_ = head_end;
            return read_chunks(bytes);
        }
        if (framing.length) {
            // Set before complete() is called again, since that call chooses its branch by the
            // state.
            state_ = State::Length;
            // Past any length a string can hold: the caller's limit ends the read first.
            end_ = *framing.length > SIZE_MAX / 2 ? SIZE_MAX : head_end + *framing.length;
            return complete(bytes);
        }
        state_ = State::UntilClose;
        return std::nullopt;
    }
}

std::optional<std::size_t> ResponseFrame::read_chunks(std::string_view bytes) {
    for (;;) {
        // Steps back one byte in case the last receive ended between \r and \n.
        const std::size_t line_end = bytes.find("\r\n", scanned_ > end_ ? scanned_ - 1 : end_);
        if (line_end == std::string_view::npos) {
            scanned_ = bytes.size();
            return std::nullopt;
        }
        const std::optional<std::uint64_t> size = chunk_size(bytes.substr(end_, line_end - end_));
        // The bound keeps the sum for `next` below from wrapping around.
        if (!size || *size > SIZE_MAX / 4) {
            state_ = State::Failed;
            error_ = "invalid chunked encoding";
            return std::nullopt;
        }
        const std::size_t data = line_end + 2;
        if (*size == 0) {
            // The trailer fields end with a blank line; without any, the blank line follows at
            // once.
            if (bytes.size() < data + 2) {
                scanned_ = line_end;
                return std::nullopt;
            }
            if (bytes.substr(data, 2) == "\r\n")
                return data + 2;
            const std::size_t blank = bytes.find("\r\n\r\n", data);
            if (blank == std::string_view::npos) {
                // end_ stays at the last chunk's size line, so the next call finds that line again
                // and looks for the end of the trailer from there.
                scanned_ = line_end;
                return std::nullopt;
            }
            return blank + 4;
        }
        // The chunk's data and its CRLF: with end_ at 100 and "5\r\n" there, data is 103 and next
        // is 110, with the CRLF expected at 108.
        const std::size_t next = data + static_cast<std::size_t>(*size) + 2;
        if (bytes.size() < next) {
            scanned_ = line_end; // the size line is read again, cheaply, when more arrives
            return std::nullopt;
        }
        if (bytes.substr(next - 2, 2) != "\r\n") {
            state_ = State::Failed;
            error_ = "invalid chunked encoding";
            return std::nullopt;
        }
        // A finished chunk is not looked at again; end_ always stands at the start of a size line.
        end_ = scanned_ = next;
    }
}

// Gives nothing when a head has no blank line, a status line is not HTTP or the chunks are
// malformed or cut off.
std::optional<ParsedResponse> parse_response(std::string_view bytes, bool no_body) {
    ParsedResponse parsed;
    std::size_t start = 0;
    std::string_view head;
    for (;;) {
        const std::size_t blank = bytes.find("\r\n\r\n", start);
        if (blank == std::string_view::npos)
            return std::nullopt;
        head = bytes.substr(start, blank - start);
        start = blank + 4;
        const std::optional<int> status = status_of(head.substr(0, head.find("\r\n")));
        if (!status)
            return std::nullopt;
        parsed.status = *status;
        // Leaves the loop with `head` and `start` at the final response, by the same rule as
        // read_head, so interim fields do not reach the headers.
        if (*status < 100 || *status >= 200 || *status == 101)
            break;
    }
    const std::size_t line_end = head.find("\r\n");
    parsed.headers =
        parse_fields(line_end == std::string_view::npos ? "" : head.substr(line_end + 2));
    std::string_view rest = bytes.substr(start);
    if (no_body || parsed.status == 204 || parsed.status == 304)
        return parsed;
    const Framing framing = framing_of(parsed.headers);
    if (!framing.chunked) {
        // Bytes beyond the length are dropped. When fewer arrived, the body is just those: telling
        // that it was cut short is left to ResponseFrame::framed().
        if (framing.length && *framing.length < rest.size())
            rest = rest.substr(0, static_cast<std::size_t>(*framing.length));
        parsed.body = std::string(rest);
        return parsed;
    }
    for (;;) {
        const std::size_t line_end2 = rest.find("\r\n");
        if (line_end2 == std::string_view::npos)
            return std::nullopt;
        const std::optional<std::uint64_t> size = chunk_size(rest.substr(0, line_end2));
        // Refuses a size larger than all that is left, which also makes the later casts to size_t
        // lossless.
        if (!size || *size > rest.size())
            return std::nullopt;
        // Trailer fields after the last chunk are not added to the headers.
        if (*size == 0)
            return parsed;
        rest.remove_prefix(line_end2 + 2);
        // Checked again because the size line has now been removed from `rest`.
        if (rest.size() < *size)
            return std::nullopt;
        parsed.body.append(rest.substr(0, static_cast<std::size_t>(*size)));
        rest.remove_prefix(static_cast<std::size_t>(*size));
        if (rest.starts_with("\r\n"))
            rest.remove_prefix(2);
    }
}

} // namespace marrow::http
