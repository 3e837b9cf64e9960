#include "modules/http/request.hpp"

#include "modules/http/routes.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>
#include <optional>
#include <unicode/uchar.h>

namespace marrow::http {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the invalid sequence at `at`: its maximal subpart, the lead byte with the
// continuation bytes that could still have completed it (so a character cut off by the end of
// the receive becomes one U+FFFD, and a stray byte one each).
std::size_t invalid_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the next continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    }
    std::size_t length = 1;
    while (length <= needed && at + length < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at + length]);
        if (byte < low || byte > high)
            break;
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Walks decoded characters; an invalid sequence reads as U+FFFD, which is not white space.
class Characters {
  public:
    explicit Characters(std::string_view text) : text_(text) {}

    bool done() const { return at_ >= text_.size(); }
    bool at_space() const { return current().code >= 0 && u_isUWhiteSpace(current().code); }
    // Appends the current character (or U+FFFD) to out and moves past it.
    void take(std::string* out) {
        Utf8Char c = current();
        std::size_t length = c.code >= 0 ? c.length : invalid_length(text_, at_);
        if (out != nullptr) {
            if (c.code >= 0)
                out->append(text_.substr(at_, length));
            else
                out->append(replacement_character);
        }
        at_ += length;
    }

  private:
    Utf8Char current() const { return decode_utf8(text_, at_); }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The white space among the ASCII characters: tab to carriage return, and space. (The information
// separators 0x1C to 0x1F are not white space.)
bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The path of a request whose bytes are ASCII up to the end of the path, which needs no decoding:
// the usual request, read without a copy. Nothing when a byte beyond ASCII comes first, since it
// may be Unicode white space or an invalid sequence; request_path decodes those.
std::optional<std::string_view> ascii_request_path(std::string_view received) {
    std::size_t at = 0;
    // Moves past a run of white space (space true) or of other characters; false at a byte beyond
    // ASCII.
    auto skip = [&](bool space) {
        for (; at < received.size(); ++at) {
            if (static_cast<unsigned char>(received[at]) >= 0x80)
                return false;
            if (is_ascii_space(received[at]) != space)
                break;
        }
        return true;
    };
    if (!skip(true) || !skip(false) || !skip(true)) // the method and the white space around it
        return std::nullopt;
    const std::size_t start = at;
    if (!skip(false))
        return std::nullopt;
    if (at == start)
        return std::string_view("/");
    return received.substr(start, at - start);
}

} // namespace

std::string request_path(std::string_view received) {
    Characters chars(received);
    auto skip_space = [&] {
        while (!chars.done() && chars.at_space())
            chars.take(nullptr);
    };
    skip_space();
    while (!chars.done() && !chars.at_space()) // the method
        chars.take(nullptr);
    skip_space();
    std::string path;
    while (!chars.done() && !chars.at_space())
        chars.take(&path);
    return path.empty() ? std::string("/") : path;
}

std::string page_response(std::string_view content) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n\r\n{}",
                       content.size(), content);
}

std::shared_ptr<const std::string> find_page(std::string_view received) {
    const std::optional<std::string_view> ascii_path = ascii_request_path(received);
    return ascii_path ? find_route(*ascii_path) : find_route(request_path(received));
}

std::shared_ptr<const std::string> respond(std::string_view received) {
    static const auto not_found = std::make_shared<const std::string>(not_found_response);
    auto page = find_page(received);
    return page ? page : not_found;
}

} // namespace marrow::http
