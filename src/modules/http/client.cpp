// Every call opens its own connection and closes it before returning. The waits are the
// system's own; a Ctrl-C that interrupts one (the REPL's handler) fails the call.
#include "modules/http/client.hpp"

#include "support/interrupt.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marrow::http {
namespace {

// Spaces and control characters would end the request line or start a header of their own.
bool is_safe_in_request_line(std::string_view text) {
    for (char ch : text) {
        // Plain char may be signed, and then the bytes of a UTF-8 character would compare below
        // 0x20. As unsigned values they are 0x80 or more and pass.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// An optional "+", then only decimal digits, at most 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Both tests are needed: 65536 is reported as out of range, while "80a" reads as 80 without an
    // error but stops before the "a".
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return port;
}

// Closes the socket on every way out.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A blocking call cut short by a signal is tried again, unless the signal asked to stop.
bool retry_after(int error) {
    return error == EINTR && !interrupt_requested();
}

// Either fd is an open, connected socket that the receiver must close, or it is -1 and error says
// why.
struct Connected {
    int fd = -1;
    std::string error;
};

// Tries every address the resolver gives, in order, until one accepts.
Connected connect_to(const Target& target) {
    addrinfo hints{};
    // Takes IPv4 and IPv6 addresses alike; the loop below makes each socket with the family of its
    // address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(target.port);
    const int status = ::getaddrinfo(target.host.c_str(), service.c_str(), &hints, &found);
    // EAI_SYSTEM means the real reason is in errno; the other codes have their own texts in
    // gai_strerror.
    if (status != 0)
        return {-1, status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status)};
    Connected result{-1, "no address"};
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            // One address without a socket does not end the search. Its error is kept and shows
            // only if no later address connects or replaces it.
            result.error = std::strerror(errno);
            continue;
        }
        int rc;
        do
            rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
        while (rc < 0 && retry_after(errno));
        // A connect cut short goes on in the background; it fails this call rather than wait.
        if (rc == 0) {
            result = {fd, ""};
            break;
        }
        // The text is taken before close, which may change errno. With several failed addresses
        // the caller sees the error of the last one tried.
        result.error = std::strerror(errno);
        ::close(fd);
        // A stop request ends the whole search; without this the loop would go on to the next
        // address.
        if (interrupt_requested())
            break;
    }
    ::freeaddrinfo(found);
    return result;
}

// Gives an empty string once every byte is handed to the system, else the error text. A send may
// take only part: if it accepts 200 of 300 bytes, the view shrinks to the last 100 and the loop
// sends those.
std::string send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE;
        // with it, send fails with EPIPE and the call returns an ordinary error.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (retry_after(errno))
                continue;
            return std::strerror(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return "";
}

struct Received {
    std::string bytes;
    std::string error;
};

// The end of the answer is the server closing its side, when recv returns 0. Content-Length is not
// read, so this relies on the "Connection: close" that request_text sends.
Received receive_all(int fd, std::size_t limit) {
    Received result;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (retry_after(errno))
                continue;
            result.error = std::strerror(errno);
            return result;
        }
        if (got == 0)
            return result;
        // The bytes held never exceed the limit, so the subtraction cannot wrap. With a limit of
        // 100 and 90 bytes held, 10 more are accepted and 11 fail, before anything is appended.
        if (static_cast<std::size_t>(got) > limit - result.bytes.size()) {
            result.error = "Response too large";
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

SplitUrl split_url(std::string_view url) {
    url = trim_unicode_whitespace(url);
    if (url.starts_with("http://"))
        url.remove_prefix(7);
    else if (url.starts_with("https://"))
        return {std::nullopt, "HTTPS not supported, use HTTP"};
    // Runs after the trim, so white space around the URL is accepted and only what lies inside it
    // is refused. One check covers host and path, which both end up in the request's text.
    if (!is_safe_in_request_line(url))
        return {std::nullopt, "URL must not contain spaces or control characters"};
    Target target;
    const std::size_t slash = url.find('/');
    // Without a slash, find gives npos and substr takes the whole rest; the same holds for the
    // colon below.
    std::string_view authority = url.substr(0, slash);
    target.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    const std::size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos)
        target.port = read_port(authority.substr(colon + 1)).value_or(80);
    return {std::move(target), ""};
}

// Content-Length counts bytes, not characters, and is sent as 0 for an empty body. Method, path
// and host go in unchanged, so they must have been checked before, as split_url and http_request
// do.
std::string request_text(std::string_view method, const Target& target, std::string_view body) {
    std::string text;
    text.reserve(256);
    fmt::format_to(std::back_inserter(text),
                   "{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nContent-Length: {}\r\n\r\n",
                   method, target.path, target.host, body.size());
    text += body;
    return text;
}

Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   std::size_t limit) {
    SplitUrl split = split_url(url);
    if (!split.target)
        return Value::error(std::move(split.error));
    // Checked before connecting, so a bad method costs no network traffic.
    if (!is_safe_in_request_line(method))
        return Value::error("Method must not contain spaces or control characters");
    const Target& target = *split.target;
    Connected connected = connect_to(target);
    if (connected.fd < 0)
        return Value::error(fmt::format("Failed to connect to {}:{}: {}", target.host, target.port,
                                        connected.error));
    // From here on the descriptor belongs to socket, and each return below closes it.
    Socket socket(connected.fd);
    std::string error = send_all(socket.fd(), request_text(method, target, body));
    if (!error.empty())
        return Value::error(fmt::format("Failed to write request: {}", error));
    Received received = receive_all(socket.fd(), limit);
    // A receive error takes precedence over the UTF-8 check, since a partial answer may end in the
    // middle of a character.
    if (received.error.empty() && !is_valid_utf8(received.bytes))
        received.error = "stream did not contain valid UTF-8";
    if (!received.error.empty())
        return Value::error(fmt::format("Failed to read response: {}", received.error));
    // The text is the answer as received, status line and headers included; nothing is parsed or
    // cut off.
    return Value::string(std::move(received.bytes));
}

} // namespace marrow::http
