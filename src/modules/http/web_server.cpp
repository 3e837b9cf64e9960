// The web server: one event loop (epoll, level-triggered) on the script's thread, non-blocking
// sockets, one request of a connection at a time. A connection reads a head, then its body, then
// runs the request and queues the response; the next pipelined request is looked at only once
// the response is out, so a client that sends without reading holds at most one response here.
//
// Time limits, so that no client stalls the others:
//   idle       a kept-alive connection waiting for its next request: the settable idle limit;
//   head       a head must be complete 10 s after its first byte, however it trickles in;
//   body       and sending: 10 s without progress;
//   closing    the write side is shut down and the rest read away, at most 5 s (so the close does
//              not reset the connection before the client has read the response).
// A sweep over the connections every quarter of a second closes those past their limit.
#include "modules/http/web_server.hpp"

#include "modules/http/request.hpp"
#include "modules/http/static_files.hpp"
#include "modules/http/web_handler.hpp"
#include "modules/http/web_request.hpp"
#include "modules/http/web_routes.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace marrow::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t max_head_bytes = 64 * 1024;
constexpr auto head_time = std::chrono::seconds(10);
constexpr auto progress_time = std::chrono::seconds(10);
constexpr auto closing_time = std::chrono::seconds(5);
constexpr auto sweep_every = std::chrono::milliseconds(250);
constexpr std::size_t max_drained_bytes = std::size_t{1} << 20;
// Input is read in pieces up to this much ahead of what a request needs.
constexpr std::size_t read_ahead = 256 * 1024;
// A file at most this long goes out in the same send as its head.
constexpr std::uint64_t inline_file_bytes = 16 * 1024;
constexpr auto accept_rest = std::chrono::milliseconds(100);
constexpr std::size_t keep_buffer_bytes = 64 * 1024;

enum class Stage { Free, Request, Closing };

// A small static file kept in memory: answered without a system call for up to a second after
// it was read, as a server's open-file cache does; then looked up and read again.
struct KeptFile {
    Reply reply; // 200 with the body, its type and Last-Modified
    std::time_t modified = 0;
    Clock::time_point until;
};
constexpr auto keep_files_for = std::chrono::seconds(1);
constexpr std::size_t max_kept_bytes = std::size_t{32} << 20;
constexpr std::size_t max_kept_files = 4096;

// Hashes a path given as either string type, so a lookup needs no copy.
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
        return std::hash<std::string_view>{}(path);
    }
};

struct Connection {
    Stage stage = Stage::Free;
    std::uint32_t watched = 0;
    std::string in;          // received and not yet used
    std::size_t scanned = 0; // how far `in` was searched for the end of a head
    bool peer_done = false;  // the client has ended its data
    bool have_head = false;  // head parsed; its body is being read
    RequestHead head;
    std::string raw_head;        // as received, for the page lookup
    std::uint64_t body_left = 0; // by Content-Length
    std::unique_ptr<ChunkedBody> chunked;
    std::string body;
    std::string out; // queued response bytes
    std::size_t out_at = 0;
    int file = -1; // a static file being sent after `out`
    off_t file_at = 0;
    off_t file_end = 0;
    bool close_after = false; // close once the queued response is out
    Clock::time_point deadline;
    std::uint64_t active = 0; // when its last request came, in order: the oldest idle goes first
    std::size_t drained = 0;
    std::string remote;
};

std::string remote_of(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(address.sin_port));
}

bool contains_lower(std::string_view text, std::string_view lower) {
    std::string copy(text);
    for (char& c : copy)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return copy.find(lower) != std::string::npos;
}

class WebServer {
  public:
    WebServer(int listener, int epoll, LibraryHost& host)
        : listener_(listener), epoll_(epoll), host_(host) {
        rlimit files{};
        max_open_ = server_limits().max_connections;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            // Room for the listener, the standard streams, files being sent and the script's own.
            const auto room = files.rlim_cur > 32 ? files.rlim_cur - 32 : 1;
            max_open_ = std::min<std::size_t>(max_open_, static_cast<std::size_t>(room));
        }
        max_open_ = std::max<std::size_t>(max_open_, 1);
    }
    ~WebServer() {
        for (std::size_t fd = 0; fd < connections_.size(); ++fd) {
            if (connections_[fd].stage != Stage::Free)
                close_connection(static_cast<int>(fd));
        }
    }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    void run();

  private:
    Connection& at(int fd) { return connections_[static_cast<std::size_t>(fd)]; }
    void accept_some(Clock::time_point now);
    bool close_oldest_idle(int except = -1);
    void on_event(int fd, std::uint32_t events, Clock::time_point now);
    bool read_input(int fd);
    void advance(int fd, Clock::time_point now);
    bool take_head(int fd, Clock::time_point now);
    bool take_body(int fd);
    void respond(int fd);
    // head_only: the head alone, its Content-Length that of the body (or `length`, for a file).
    void queue(int fd, const Reply& reply, bool head_only,
               std::optional<std::uint64_t> length = std::nullopt);
    void queue_error(int fd, int status, std::string_view body);
    void serve_static(int fd, StaticFile file, bool head_only, std::string_view path);
    // A small file answered from memory; false when it is not kept or its time is up.
    bool serve_kept(int fd, std::string_view path, bool head_only);
    bool flush(int fd, Clock::time_point now);
    void begin_closing(int fd, Clock::time_point now);
    void drain(int fd);
    void close_connection(int fd);
    void sweep(Clock::time_point now);
    bool watch(int fd, std::uint32_t events);
    bool idle(const Connection& c) const {
        return c.stage == Stage::Request && !c.have_head && c.in.empty() && c.out.empty() &&
               c.file < 0;
    }

    int listener_;
    int epoll_;
    LibraryHost& host_;
    std::vector<Connection> connections_;
    std::unordered_map<std::string, KeptFile, PathHash, std::equal_to<>> kept_;
    std::size_t kept_bytes_ = 0;
    std::size_t open_ = 0;
    std::size_t max_open_;
    std::uint64_t requests_seen_ = 0;
    bool accepting_ = true;
    Clock::time_point resume_at_{};
};

void WebServer::run() {
    epoll_event events[256];
    Clock::time_point next_sweep = Clock::now() + sweep_every;
    while (!interrupt_requested()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_sweep - Clock::now());
        const int count =
            ::epoll_wait(epoll_, events, 256, static_cast<int>(std::max<long>(0, wait.count())));
        Clock::time_point now = Clock::now();
        for (int i = 0; i < count && !interrupt_requested(); ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener_)
                accept_some(now);
            else if (static_cast<std::size_t>(fd) < connections_.size() &&
                     at(fd).stage != Stage::Free)
                on_event(fd, events[i].events, now);
        }
        now = Clock::now();
        if (now >= next_sweep) {
            sweep(now);
            next_sweep = now + sweep_every;
        }
        if (!accepting_ && now >= resume_at_) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = listener_;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
            accepting_ = true;
        }
    }
}

void WebServer::accept_some(Clock::time_point now) {
    for (int tries = 0; tries < 64; ++tries) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
                return;
            // Out of descriptors: the oldest idle connection makes room, else accepting rests.
            if ((error == EMFILE || error == ENFILE) && close_oldest_idle())
                continue;
            write_err(fmt::format("Connection error: {}\n", std::strerror(error)));
            epoll_event event{};
            event.data.fd = listener_;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
            accepting_ = false;
            resume_at_ = now + accept_rest;
            return;
        }
        if (connections_.size() <= static_cast<std::size_t>(fd))
            connections_.resize(static_cast<std::size_t>(fd) + 1);
        Connection& c = at(fd);
        c = Connection{};
        c.stage = Stage::Request;
        c.remote = remote_of(address);
        c.deadline = now + server_limits().idle_timeout;
        c.active = ++requests_seen_;
        ++open_;
        if (!watch(fd, EPOLLIN))
            continue;
        // What has arrived with the connection is read first, so that a request is never taken
        // for an idle connection.
        if (!read_input(fd))
            continue;
        // At the bound the oldest idle connection goes; with none idle the new one is refused.
        if (open_ > max_open_ && !close_oldest_idle(fd)) {
            queue_error(fd, 503, "Too many connections");
            at(fd).close_after = true;
        }
        advance(fd, now);
    }
}

bool WebServer::close_oldest_idle(int except) {
    int oldest = -1;
    for (std::size_t fd = 0; fd < connections_.size(); ++fd) {
        const Connection& c = connections_[fd];
        if (idle(c) && static_cast<int>(fd) != except &&
            (oldest < 0 || c.active < at(oldest).active))
            oldest = static_cast<int>(fd);
    }
    if (oldest < 0)
        return false;
    close_connection(oldest);
    return true;
}

void WebServer::on_event(int fd, std::uint32_t events, Clock::time_point now) {
    Connection& c = at(fd);
    if (c.stage == Stage::Closing) {
        drain(fd);
        return;
    }
    if ((events & EPOLLERR) != 0) {
        close_connection(fd);
        return;
    }
    if ((events & (EPOLLIN | EPOLLHUP)) != 0 && !read_input(fd))
        return;
    advance(fd, now);
}

// False when the connection was closed.
bool WebServer::read_input(int fd) {
    Connection& c = at(fd);
    char buffer[65536];
    while (!c.peer_done && c.in.size() < read_ahead) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            close_connection(fd);
            return false;
        }
        if (got == 0) {
            c.peer_done = true;
            break;
        }
        c.in.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Runs what the connection can do now: send, then take the next request and answer it.
void WebServer::advance(int fd, Clock::time_point now) {
    for (;;) {
        Connection& c = at(fd);
        if (c.stage != Stage::Request)
            return;
        if (!c.out.empty() || c.file >= 0) {
            if (!flush(fd, now))
                return;
            continue;
        }
        if (c.close_after) {
            begin_closing(fd, now);
            return;
        }
        if (!c.have_head) {
            if (!take_head(fd, now))
                break;
            continue; // a 100 Continue or an error response goes out first
        }
        if (!take_body(fd))
            break;
        if (at(fd).stage != Stage::Request)
            return;
        if (!at(fd).have_head)
            continue; // an error response was queued
        respond(fd);
        at(fd).active = ++requests_seen_;
    }
    Connection& c = at(fd);
    if (c.stage != Stage::Request)
        return;
    if (c.peer_done) { // nothing more will come: what is incomplete stays unanswered
        close_connection(fd);
        return;
    }
    if (!c.have_head && c.in.empty())
        c.deadline = now + server_limits().idle_timeout;
    watch(fd, EPOLLIN);
}

// Parses the next head from the input; false when it is not complete yet.
bool WebServer::take_head(int fd, Clock::time_point now) {
    Connection& c = at(fd);
    const std::size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
    const std::size_t blank = c.in.find("\r\n\r\n", from);
    if (blank == std::string::npos || blank + 4 > max_head_bytes) {
        if (c.in.size() > max_head_bytes) {
            queue_error(fd, 431, "Request Header Fields Too Large");
            at(fd).close_after = true;
            return true;
        }
        if (c.scanned == 0 && !c.in.empty())
            c.deadline = now + head_time; // from the first byte of the head, never extended
        c.scanned = c.in.size();
        return false;
    }
    c.raw_head = c.in.substr(0, blank + 4);
    c.in.erase(0, blank + 4);
    c.scanned = 0;
    std::optional<RequestHead> head =
        parse_request_head(std::string_view(c.raw_head).substr(0, c.raw_head.size() - 4));
    if (!head) {
        // What the page server would have answered, for a page, else a plain refusal.
        if (auto page = find_page(c.raw_head)) {
            c.out = *page;
            c.close_after = true;
            return true;
        }
        queue_error(fd, 400, "Bad Request");
        at(fd).close_after = true;
        return true;
    }
    c.head = std::move(*head);
    const std::string* length = c.head.field("content-length");
    const std::string* encoding = c.head.field("transfer-encoding");
    c.body.clear();
    c.chunked.reset();
    c.body_left = 0;
    const std::size_t limit = server_limits().max_body;
    if (encoding != nullptr) {
        // Both framings at once, or another coding, could be read two ways: refused.
        if (length != nullptr || !contains_lower(*encoding, "chunked") ||
            contains_lower(*encoding, ",")) {
            queue_error(fd, 400, "Bad Request");
            at(fd).close_after = true;
            return true;
        }
        c.chunked = std::make_unique<ChunkedBody>(limit);
    } else if (length != nullptr) {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (error != std::errc() || end != length->data() + length->size() || length->empty()) {
            queue_error(fd, error == std::errc::result_out_of_range ? 413 : 400,
                        error == std::errc::result_out_of_range ? "Content Too Large"
                                                                : "Bad Request");
            at(fd).close_after = true;
            return true;
        }
        if (value > limit) {
            queue_error(fd, 413, "Content Too Large");
            at(fd).close_after = true;
            return true;
        }
        c.body_left = value;
    }
    if (const std::string* expect = c.head.field("expect")) {
        if (!contains_lower(*expect, "100-continue")) {
            queue_error(fd, 417, "Expectation Failed");
            at(fd).close_after = true;
            return true;
        }
        // The client waits for this before it sends the body.
        if (!c.head.http10 && (c.body_left > c.in.size() || (c.chunked && c.in.empty())))
            c.out = "HTTP/1.1 100 Continue\r\n\r\n";
    }
    c.have_head = true;
    c.deadline = now + progress_time;
    return true;
}

// Moves the body out of the input; false when it is not complete yet.
bool WebServer::take_body(int fd) {
    Connection& c = at(fd);
    const std::size_t before = c.in.size();
    if (c.chunked) {
        std::size_t used = 0;
        const ChunkedBody::State state = c.chunked->feed(c.in, used);
        c.in.erase(0, used);
        if (state == ChunkedBody::State::Bad || state == ChunkedBody::State::TooLarge) {
            c.have_head = false;
            queue_error(fd, state == ChunkedBody::State::Bad ? 400 : 413,
                        state == ChunkedBody::State::Bad ? "Bad Request" : "Content Too Large");
            at(fd).close_after = true;
            return true;
        }
        if (state == ChunkedBody::State::More) {
            if (c.in.size() != before)
                c.deadline = Clock::now() + progress_time;
            return false;
        }
        c.body = std::move(c.chunked->body());
        c.chunked.reset();
        return true;
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(c.body_left, c.in.size()));
    c.body.append(c.in, 0, take);
    c.in.erase(0, take);
    c.body_left -= take;
    if (take > 0)
        c.deadline = Clock::now() + progress_time;
    return c.body_left == 0;
}

// The request is complete: pages, then routes, then static folders, then the 404.
void WebServer::respond(int fd) {
    Connection& c = at(fd);
    c.have_head = false;
    c.close_after = c.close_after || !c.head.keep_alive() || c.peer_done;
    if (auto page = find_page(c.raw_head)) {
        c.out = *page; // exactly as the page server answers, and closed after it
        c.close_after = true;
        return;
    }
    const RequestHead& head = c.head;
    const bool head_only = head.method == "HEAD";
    const std::string_view target = head.target;
    const std::string_view path = target.substr(0, target.find('?'));
    std::vector<std::string> segments;
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty())
            segments.push_back(percent_decode(segment, false));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    std::string allow;
    const RouteMatch match = match_route(head.method, segments, allow);
    if (match.route != nullptr) {
        std::optional<Value> request = request_value(head, std::move(c.body), match, c.remote);
        if (!request) {
            queue_error(fd, 400, "Bad Request: not UTF-8");
            return;
        }
        // The handler may register routes (the table may move): nothing of it is used after.
        const Route route = *match.route;
        Reply reply = run_handler(route, std::move(*request), host_);
        if (at(fd).stage == Stage::Request)
            queue(fd, reply, head_only);
        return;
    }
    if ((head.method == "GET" || head_only) && serve_kept(fd, path, head_only))
        return;
    StaticFile file = open_static(path, static_folders());
    if (file.found == StaticFile::Found::File || file.found == StaticFile::Found::AddSlash) {
        if (head.method != "GET" && !head_only) {
            if (file.fd >= 0)
                ::close(file.fd);
            Reply reply = plain_reply(405, "Method Not Allowed");
            reply.headers.emplace_back("Allow", "GET, HEAD");
            queue(fd, reply, false);
            return;
        }
        if (file.found == StaticFile::Found::AddSlash) {
            Reply reply = plain_reply(301, "Moved Permanently");
            reply.headers.emplace_back("Location", std::string(path) + "/" +
                                                       std::string(target.substr(path.size())));
            queue(fd, reply, head_only);
            return;
        }
        serve_static(fd, file, head_only, path);
        return;
    }
    if (!allow.empty()) {
        Reply reply = plain_reply(405, "Method Not Allowed");
        reply.headers.emplace_back("Allow", allow);
        queue(fd, reply, head_only);
        return;
    }
    if (file.found == StaticFile::Found::Missing) {
        queue_error(fd, 404, "Not Found");
        return;
    }
    at(fd).out = std::string(not_found_response); // the page server's own 404, closed after it
    at(fd).close_after = true;
}

void WebServer::queue(int fd, const Reply& reply, bool head_only,
                      std::optional<std::uint64_t> length) {
    Connection& c = at(fd);
    std::string& out = c.out;
    const bool no_body = reply.status == 204 || reply.status == 304;
    fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", reply.status,
                   reason_phrase(reply.status));
    if (!reply.content_type.empty() && !no_body)
        fmt::format_to(std::back_inserter(out), "Content-Type: {}\r\n", reply.content_type);
    if (!no_body)
        fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n",
                       length.value_or(reply.body.size()));
    for (const auto& [name, value] : reply.headers)
        fmt::format_to(std::back_inserter(out), "{}: {}\r\n", name, value);
    if (c.close_after)
        out += "Connection: close\r\n";
    else if (c.head.http10)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!head_only && !no_body)
        out += reply.body;
}

void WebServer::queue_error(int fd, int status, std::string_view body) {
    Connection& c = at(fd);
    c.have_head = false;
    c.close_after = c.close_after || (status >= 400 && status != 404 && status != 405);
    queue(fd, plain_reply(status, body), false);
}

bool WebServer::serve_kept(int fd, std::string_view path, bool head_only) {
    auto kept = kept_.find(path);
    if (kept == kept_.end() || Clock::now() >= kept->second.until)
        return false;
    Connection& c = at(fd);
    if (const std::string* since = c.head.field("if-modified-since")) {
        const std::optional<std::time_t> when = parse_http_date(*since);
        if (when && kept->second.modified <= *when) {
            Reply reply = kept->second.reply;
            reply.status = 304;
            reply.body.clear();
            queue(fd, reply, true);
            return true;
        }
    }
    queue(fd, kept->second.reply, head_only);
    return true;
}

void WebServer::serve_static(int fd, StaticFile file, bool head_only, std::string_view path) {
    Connection& c = at(fd);
    Reply reply;
    reply.content_type = std::string(file.content_type);
    reply.headers.emplace_back("Last-Modified", http_date(file.modified));
    if (const std::string* since = c.head.field("if-modified-since")) {
        const std::optional<std::time_t> when = parse_http_date(*since);
        if (when && file.modified <= *when) {
            ::close(file.fd);
            reply.status = 304;
            queue(fd, reply, true);
            return;
        }
    }
    if (head_only || file.size <= inline_file_bytes) {
        // Small files go out with their head in one send.
        if (!head_only) {
            reply.body.resize(file.size);
            std::size_t got = 0;
            while (got < file.size) {
                const ssize_t n = ::pread(file.fd, reply.body.data() + got, file.size - got,
                                          static_cast<off_t>(got));
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            reply.body.resize(got);
        }
        ::close(file.fd);
        if (head_only) {
            queue(fd, reply, true, file.size); // the length the GET would have
            return;
        }
        queue(fd, reply, false);
        if (kept_.size() >= max_kept_files || kept_bytes_ + reply.body.size() > max_kept_bytes) {
            kept_.clear();
            kept_bytes_ = 0;
        }
        KeptFile& kept = kept_[std::string(path)];
        kept_bytes_ = kept_bytes_ - kept.reply.body.size() + reply.body.size();
        kept.modified = file.modified;
        kept.until = Clock::now() + keep_files_for;
        kept.reply = std::move(reply);
        return;
    }
    // A large file is sent from the file itself, a piece at a time.
    queue(fd, reply, true, file.size);
    c.file = file.fd;
    c.file_at = 0;
    c.file_end = static_cast<off_t>(file.size);
}

// Sends what is queued; true when all of it is out.
bool WebServer::flush(int fd, Clock::time_point now) {
    Connection& c = at(fd);
    bool progressed = false;
    while (c.out_at < c.out.size()) {
        const int more = c.file >= 0 ? MSG_MORE : 0;
        const ssize_t sent =
            ::send(fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL | more);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (progressed)
                    c.deadline = now + progress_time;
                watch(fd, EPOLLOUT);
                return false;
            }
            close_connection(fd);
            return false;
        }
        c.out_at += static_cast<std::size_t>(sent);
        progressed = true;
    }
    // A kept-alive connection does not hold on to the room of a large response or request.
    if (c.out.capacity() > keep_buffer_bytes)
        std::string().swap(c.out);
    c.out.clear();
    c.out_at = 0;
    if (c.in.empty() && c.in.capacity() > keep_buffer_bytes)
        std::string().swap(c.in);
    while (c.file >= 0 && c.file_at < c.file_end) {
        const auto piece =
            static_cast<std::size_t>(std::min<off_t>(c.file_end - c.file_at, 1 << 20));
        const ssize_t sent = ::sendfile(fd, c.file, &c.file_at, piece);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (progressed)
                    c.deadline = now + progress_time;
                watch(fd, EPOLLOUT);
                return false;
            }
            close_connection(fd);
            return false;
        }
        if (sent == 0) { // the file shrank: the promised length cannot be kept
            close_connection(fd);
            return false;
        }
        progressed = true;
    }
    if (c.file >= 0) {
        ::close(c.file);
        c.file = -1;
    }
    c.deadline = now + progress_time;
    return true;
}

void WebServer::begin_closing(int fd, Clock::time_point now) {
    Connection& c = at(fd);
    if (c.peer_done) {
        close_connection(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    c.stage = Stage::Closing;
    c.deadline = now + closing_time;
    c.in.clear();
    watch(fd, EPOLLIN);
    drain(fd);
}

void WebServer::drain(int fd) {
    Connection& c = at(fd);
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        c.drained += got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0 || c.drained > max_drained_bytes) {
            close_connection(fd);
            return;
        }
    }
}

void WebServer::close_connection(int fd) {
    Connection& c = at(fd);
    if (c.file >= 0)
        ::close(c.file);
    c = Connection{};
    ::close(fd);
    --open_;
}

void WebServer::sweep(Clock::time_point now) {
    for (std::size_t fd = 0; fd < connections_.size(); ++fd) {
        Connection& c = connections_[fd];
        if (c.stage == Stage::Free || c.deadline > now)
            continue;
        if (!c.out.empty() || c.file >= 0) {
            // A reset: a plain close would leave the unsent rest to a client that does not read.
            const linger reset{1, 0};
            ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close_connection(static_cast<int>(fd));
    }
}

bool WebServer::watch(int fd, std::uint32_t events) {
    Connection& c = at(fd);
    if (c.watched == events)
        return true;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, c.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) != 0) {
        close_connection(fd);
        return false;
    }
    c.watched = events;
    return true;
}

} // namespace

void run_web_server(int listener, int epoll, LibraryHost& host) {
    const int flags = ::fcntl(listener, F_GETFL);
    ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    WebServer(listener, epoll, host).run();
}

} // namespace marrow::http
