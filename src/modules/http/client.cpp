// Every call opens its own connection and closes it before returning; https:// goes through
// OpenSSL, the certificate checked against the system's store. Each wait is bounded by
// the request's time limits, in slices short enough to see a Ctrl-C (the REPL's handler), which
// fails the call.
#include "modules/http/client.hpp"

#include "modules/http/openssl_library.hpp"
#include "modules/http/response.hpp"
#include "support/interrupt.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marrow::http {
namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait, so an interrupt is seen soon.
constexpr int slice_ms = 200;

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

// A header value may hold spaces and tabs but no other control character.
bool is_safe_in_header(std::string_view text) {
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte < 0x20 && ch != '\t') || byte == 0x7F)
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

// OpenSSL's reason for the last failure, its queue emptied.
std::string tls_error_text() {
    const unsigned long code = openssl()->ERR_get_error();
    openssl()->ERR_clear_error();
    if (code == 0)
        return "the connection was closed";
    const char* reason = openssl()->ERR_reason_error_string(code);
    return reason != nullptr ? reason : fmt::format("error {:x}", code);
}

// A duration as the messages write it: "10 s", "0.5 s".
std::string seconds_text(std::chrono::milliseconds time) {
    return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000.0);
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

enum class Waited { Ready, TimedOut, Interrupted, Failed };

// Waits until fd has one of `events` or the deadline passes; `revents` gets what happened.
Waited wait_for(int fd, short events, Clock::time_point deadline, short* revents = nullptr) {
    for (;;) {
        if (interrupt_requested())
            return Waited::Interrupted;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Waited::TimedOut;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd watched{fd, events, 0};
        const int count = ::poll(&watched, 1, static_cast<int>(std::min<long>(left, slice_ms)));
        if (count < 0 && errno != EINTR)
            return Waited::Failed;
        if (count > 0) {
            if (revents != nullptr)
                *revents = watched.revents;
            return Waited::Ready;
        }
    }
}

std::string wait_error(Waited waited, std::string_view timed_out) {
    if (waited == Waited::TimedOut)
        return std::string(timed_out);
    return std::strerror(waited == Waited::Interrupted ? EINTR : errno);
}

// Either fd is an open, connected socket that the receiver must close, or it is -1 and error says
// why.
struct Connected {
    int fd = -1;
    std::string error;
};

// Connects one address without blocking past the deadline.
Connected connect_one(const addrinfo& address, Clock::time_point deadline,
                      std::chrono::milliseconds timeout) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0)
        return {-1, std::strerror(errno)};
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return {fd, ""};
    if (errno != EINPROGRESS && errno != EINTR) {
        Connected failed{-1, std::strerror(errno)};
        ::close(fd);
        return failed;
    }
    const Waited waited = wait_for(fd, POLLOUT, deadline);
    int error = 0;
    socklen_t length = sizeof error;
    if (waited == Waited::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0)
        return {fd, ""};
    Connected failed{-1, waited == Waited::Ready
                             ? std::string(std::strerror(error))
                             : wait_error(waited, "timed out after " + seconds_text(timeout))};
    ::close(fd);
    return failed;
}

// Tries every address the resolver gives, in order, until one accepts; all within one time limit.
Connected connect_to(const Target& target, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(target.port);
    const int status = ::getaddrinfo(target.host.c_str(), service.c_str(), &hints, &found);
    if (status != 0)
        return {-1, status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status)};
    const Clock::time_point deadline = Clock::now() + timeout;
    Connected result{-1, "no address"};
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        result = connect_one(*address, deadline, timeout);
        if (result.fd >= 0 || interrupt_requested() || Clock::now() >= deadline)
            break;
    }
    ::freeaddrinfo(found);
    return result;
}

// A connection, plain or through TLS: bytes in and out without blocking.
class Stream {
  public:
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    int fd() const { return fd_; }
    bool tls() const { return ssl_ != nullptr; }
    // Bytes moved (0 for the end of the input); -1 with wait_ set when the call must wait for
    // those events, -1 with error_ set when it failed.
    ssize_t send_some(std::string_view bytes) {
        if (ssl_ == nullptr) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return plain_result(sent, POLLOUT);
        }
        std::size_t done = 0;
        if (openssl()->SSL_write_ex(ssl_, bytes.data(), bytes.size(), &done) == 1)
            return static_cast<ssize_t>(done);
        return tls_failure(openssl()->SSL_get_error(ssl_, 0));
    }
    ssize_t recv_some(char* buffer, std::size_t size) {
        if (ssl_ == nullptr) {
            const ssize_t got = ::recv(fd_, buffer, size, 0);
            return plain_result(got, POLLIN);
        }
        std::size_t done = 0;
        if (openssl()->SSL_read_ex(ssl_, buffer, size, &done) == 1)
            return static_cast<ssize_t>(done);
        const int error = openssl()->SSL_get_error(ssl_, 0);
        // A close without close_notify is treated as the end: many servers end that way, and the
        // framing tells a cut response from a complete one.
        if (error == SSL_ERROR_ZERO_RETURN ||
            (error == SSL_ERROR_SSL &&
             ERR_GET_REASON(openssl()->ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
            openssl()->ERR_clear_error();
            return 0;
        }
        return tls_failure(error);
    }
    short wait() const { return wait_; }
    const std::string& error() const { return error_; }

  private:
    ssize_t plain_result(ssize_t moved, short events) {
        wait_ = 0;
        if (moved >= 0)
            return moved;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            wait_ = events;
        else
            error_ = std::strerror(errno);
        return -1;
    }
    ssize_t tls_failure(int error) {
        wait_ = 0;
        if (error == SSL_ERROR_WANT_READ)
            wait_ = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            wait_ = POLLOUT;
        else
            error_ = tls_error_text();
        return -1;
    }

    int fd_;
    SSL* ssl_;
    short wait_ = 0;
    std::string error_;
};

struct Exchanged {
    std::string bytes;
    std::string error;       // empty on success
    bool write_fail = false; // the error arose while writing the request
};

// Writes the request and reads the answer to its end. A plain server may answer before it has
// read the whole request (a refusal of its body): the answer is read then, and the rest not sent.
Exchanged exchange(Stream& stream, std::string_view request, bool no_body,
                   const ClientOptions& options) {
    Exchanged result;
    const Clock::time_point end_by = Clock::now() + options.total_timeout;
    // A peer that sends a byte now and then is held to the total time limit.
    auto timed_out = [&] {
        return Clock::now() >= end_by ? "not complete after " + seconds_text(options.total_timeout)
                                      : "no progress for " + seconds_text(options.idle_timeout);
    };
    auto next_deadline = [&] { return std::min(end_by, Clock::now() + options.idle_timeout); };
    Clock::time_point deadline = next_deadline();
    // Through TLS, input while writing may be the server's session tickets, not an answer.
    const short watch_while_sending = stream.tls() ? POLLOUT : POLLOUT | POLLIN;
    while (!request.empty()) {
        const ssize_t sent = stream.send_some(request);
        if (sent >= 0) {
            request.remove_prefix(static_cast<std::size_t>(sent));
            deadline = next_deadline();
            continue;
        }
        if (stream.wait() == 0) {
            if (!stream.tls() && (errno == EPIPE || errno == ECONNRESET))
                break; // the server may have answered before it stopped reading
            result.error = stream.error();
            result.write_fail = true;
            return result;
        }
        short revents = 0;
        const Waited waited = wait_for(
            stream.fd(), stream.tls() ? stream.wait() : watch_while_sending, deadline, &revents);
        if (waited != Waited::Ready) {
            result.error = wait_error(waited, timed_out());
            result.write_fail = true;
            return result;
        }
        if (!stream.tls() && (revents & POLLIN) != 0)
            break;
    }
    ResponseFrame frame(no_body);
    char buffer[1 << 16];
    deadline = next_deadline();
    for (;;) {
        const ssize_t got = stream.recv_some(buffer, sizeof buffer);
        if (got < 0) {
            if (stream.wait() == 0) {
                result.error = stream.error();
                return result;
            }
            const Waited waited = wait_for(stream.fd(), stream.wait(), deadline);
            if (waited != Waited::Ready) {
                result.error = wait_error(waited, timed_out());
                return result;
            }
            continue;
        }
        if (got == 0) {
            if (frame.framed())
                result.error = "the server closed the connection before the end of the answer";
            return result;
        }
        if (static_cast<std::size_t>(got) > options.limit - result.bytes.size()) {
            result.error = "Response too large";
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(got));
        deadline = next_deadline();
        if (const std::optional<std::size_t> end = frame.complete(result.bytes)) {
            result.bytes.resize(*end);
            return result;
        }
        if (!frame.error().empty()) {
            result.error = frame.error();
            return result;
        }
    }
}

// Frees the TLS state on every way out.
struct TlsSession {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~TlsSession() {
        if (ssl != nullptr)
            openssl()->SSL_free(ssl);
        if (context != nullptr)
            openssl()->SSL_CTX_free(context);
    }
};

// The TLS handshake, the server's certificate checked against the system's store (or the file
// SSL_CERT_FILE names) and the host name. An error message, or empty.
std::string handshake(TlsSession& session, int fd, const Target& target,
                      const ClientOptions& options) {
    if (openssl() == nullptr)
        return "TLS is not available: libssl.so.3 cannot be loaded";
    session.context = openssl()->SSL_CTX_new(openssl()->TLS_client_method());
    if (session.context == nullptr ||
        openssl()->SSL_CTX_set_default_verify_paths(session.context) != 1)
        return "TLS set-up failed: " + tls_error_text();
    openssl()->SSL_CTX_set_verify(session.context, SSL_VERIFY_PEER, nullptr);
    openssl()->SSL_CTX_ctrl(session.context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION,
                            nullptr);
    session.ssl = openssl()->SSL_new(session.context);
    if (session.ssl == nullptr || openssl()->SSL_set_fd(session.ssl, fd) != 1)
        return "TLS set-up failed: " + tls_error_text();
    X509_VERIFY_PARAM* check = openssl()->SSL_get0_param(session.ssl);
    in6_addr ip{};
    const bool literal = ::inet_pton(AF_INET, target.host.c_str(), &ip) == 1 ||
                         ::inet_pton(AF_INET6, target.host.c_str(), &ip) == 1;
    if (literal) {
        openssl()->X509_VERIFY_PARAM_set1_ip_asc(check, target.host.c_str());
    } else {
        // SSL_set_tlsext_host_name, a macro over SSL_ctrl
        openssl()->SSL_ctrl(session.ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                            const_cast<char*>(target.host.c_str()));
        openssl()->X509_VERIFY_PARAM_set1_host(check, target.host.c_str(), 0);
    }
    const Clock::time_point deadline = Clock::now() + options.connect_timeout;
    for (;;) {
        const int done = openssl()->SSL_connect(session.ssl);
        if (done == 1)
            return "";
        const int error = openssl()->SSL_get_error(session.ssl, done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const long verified = openssl()->SSL_get_verify_result(session.ssl);
            if (verified != X509_V_OK)
                return fmt::format("certificate verification failed: {}",
                                   openssl()->X509_verify_cert_error_string(verified));
            return "TLS handshake failed: " + tls_error_text();
        }
        const Waited waited =
            wait_for(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
        if (waited != Waited::Ready)
            return wait_error(waited, "TLS handshake timed out after " +
                                          seconds_text(options.connect_timeout));
    }
}

struct Fetched {
    std::string bytes;
    std::optional<Value> error;
};

Fetched fetch(std::string_view url, std::string_view method, std::string_view body,
              const ClientOptions& options) {
    SplitUrl split = split_url(url);
    if (!split.target)
        return {"", Value::error(std::move(split.error))};
    if (!is_safe_in_request_line(method))
        return {"", Value::error("Method must not contain spaces or control characters")};
    for (const auto& [name, value] : options.headers) {
        if (name.empty() || !is_safe_in_request_line(name) || name.find(':') != std::string::npos ||
            !is_safe_in_header(value))
            return {"", Value::error("Header must not contain line breaks or control characters")};
    }
    const Target& target = *split.target;
    Connected connected = connect_to(target, options.connect_timeout);
    if (connected.fd < 0)
        return {"", Value::error(fmt::format("Failed to connect to {}:{}: {}", target.host,
                                             target.port, connected.error))};
    Socket socket(connected.fd);
    TlsSession session;
    if (target.tls) {
        std::string error = handshake(session, socket.fd(), target, options);
        if (!error.empty())
            return {"", Value::error(fmt::format("Failed to connect to {}:{}: {}", target.host,
                                                 target.port, error))};
    }
    Stream stream(socket.fd(), session.ssl);
    Exchanged exchanged = exchange(stream, request_text(method, target, body, options.headers),
                                   method == "HEAD", options);
    if (exchanged.write_fail)
        return {"", Value::error(fmt::format("Failed to write request: {}", exchanged.error))};
    if (exchanged.error.empty() && !is_valid_utf8(exchanged.bytes))
        exchanged.error = "stream did not contain valid UTF-8";
    if (!exchanged.error.empty())
        return {"", Value::error(fmt::format("Failed to read response: {}", exchanged.error))};
    return {std::move(exchanged.bytes), std::nullopt};
}

} // namespace

SplitUrl split_url(std::string_view url) {
    url = trim_unicode_whitespace(url);
    Target target;
    if (url.starts_with("http://")) {
        url.remove_prefix(7);
    } else if (url.starts_with("https://")) {
        url.remove_prefix(8);
        target.tls = true;
        target.port = 443;
    }
    if (!is_safe_in_request_line(url))
        return {std::nullopt, "URL must not contain spaces or control characters"};
    const std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    target.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    const std::size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos)
        target.port = read_port(authority.substr(colon + 1)).value_or(target.port);
    return {std::move(target), ""};
}

std::string request_text(std::string_view method, const Target& target, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text;
    text.reserve(256);
    fmt::format_to(std::back_inserter(text),
                   "{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nContent-Length: {}\r\n",
                   method, target.path, target.host, body.size());
    for (const auto& [name, value] : headers)
        fmt::format_to(std::back_inserter(text), "{}: {}\r\n", name, value);
    text += "\r\n";
    text += body;
    return text;
}

Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   const ClientOptions& options) {
    Fetched fetched = fetch(url, method, body, options);
    if (fetched.error)
        return std::move(*fetched.error);
    return Value::string(std::move(fetched.bytes));
}

Value http_request(std::string_view url, std::string_view method, std::string_view body,
                   std::size_t limit) {
    ClientOptions options;
    options.limit = limit;
    return http_request(url, method, body, options);
}

Value http_request_parts(std::string_view url, std::string_view method, std::string_view body,
                         const ClientOptions& options) {
    Fetched fetched = fetch(url, method, body, options);
    if (fetched.error)
        return std::move(*fetched.error);
    std::optional<ParsedResponse> parsed = parse_response(fetched.bytes, method == "HEAD");
    if (!parsed)
        return Value::error("Failed to read response: not an HTTP response");
    DictData headers;
    for (auto& [name, value] : parsed->headers) {
        if (Value* seen = headers.find(name)) {
            seen->string_for_write() += ", " + value;
            continue;
        }
        headers.set(std::move(name), Value::string(std::move(value)));
    }
    DictData result;
    result.add_new("status", Value::number(parsed->status));
    result.add_new("headers", Value::dict(std::move(headers)));
    result.add_new("body", Value::string(std::move(parsed->body)));
    return Value::dict(std::move(result));
}

} // namespace marrow::http
