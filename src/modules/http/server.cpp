// The server: one event loop (epoll) on the script's thread, non-blocking sockets, so a client
// that idles or reads slowly never holds up the others. Each connection is answered from its
// first receive only, exactly once:
//
//   Receiving  waits for the first receive, at most 5 s, then closes without an answer;
//   Sending    writes the response, closing when 5 s pass without progress;
//   Draining   when the request may go on (a body, more than the first receive), the write side
//              is shut down and what the client still sends is read away (at most 1 MiB, at
//              most 5 s), so closing does not reset the connection and cut the response off
//              before the client has read it.
//
// All three limits are the same 5 s, so connections sorted by their last deadline start stay
// sorted when one is moved to the end: the deadlines form a plain list.
#include "modules/http/server.hpp"

#include "modules/http/request.hpp"
#include "modules/http/web_routes.hpp"
#include "modules/http/web_server.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace marrow::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(5);
constexpr std::size_t max_drained_bytes = std::size_t{1} << 20;
// How long accepting rests after a failed accept (no free descriptors), so the loop neither spins
// nor floods standard error while the other connections go on.
constexpr auto accept_rest = std::chrono::milliseconds(100);
// The longest sleep between looks at the interrupt flag, should a Ctrl-C land just before a wait.
constexpr int max_wait_ms = 500;
constexpr int listen_backlog = 128;

// Accept failures that end one client's connection attempt; any other (no free descriptors, no
// memory) would fail again at once.
bool concerns_one_client(int error) {
    switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
        return true;
    default:
        return false;
    }
}

enum class Phase { Free, Receiving, Sending, Draining };

struct Connection {
    Phase phase = Phase::Free;
    std::uint32_t watched = 0; // the epoll events registered; 0 while not registered
    bool peer_done = false;    // the first receive saw the end of the client's data
    bool ask_more = false;     // the request may go on beyond its first receive
    bool waited = false;       // the response did not go out at once
    std::shared_ptr<const std::string> response;
    std::size_t sent = 0;
    std::size_t drained = 0;
    Clock::time_point deadline;
    int prev = -1, next = -1; // neighbours in the deadline list
};

// The connection is closed as soon as its response is out: its client has ended its data, or its
// complete request was answered without waiting.
bool closes_at_once(const Connection& c) {
    return c.peer_done || (!c.ask_more && !c.waited);
}

class Server {
  public:
    Server(int listener, int epoll) : listener_(listener), epoll_(epoll) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void run();

  private:
    void accept_one();
    bool close_oldest_waiting();
    void start(int fd, Clock::time_point now);
    void receive(int fd, Clock::time_point now);
    void send_response(int fd, Clock::time_point now);
    void finish(int fd, Clock::time_point now);
    void drain(int fd);
    void close_connection(int fd);
    void expire(Clock::time_point now);
    int wait_ms(Clock::time_point now) const;

    bool watch(int fd, std::uint32_t events);
    void set_deadline(int fd, Clock::time_point deadline);
    void unlink_deadline(int fd);
    void pause_accepting(Clock::time_point now);
    void resume_accepting();

    int listener_;
    int epoll_;
    std::vector<Connection> connections_; // indexed by descriptor
    int first_ = -1, last_ = -1;          // the deadline list, earliest first
    bool accepting_ = true;
    Clock::time_point resume_at_{};
};

Server::~Server() {
    for (std::size_t fd = 0; fd < connections_.size(); ++fd) {
        if (connections_[fd].phase != Phase::Free)
            ::close(static_cast<int>(fd));
    }
}

void Server::run() {
    epoll_event events[256];
    while (!interrupt_requested()) {
        // With no connection open, the accept itself is the wait: one system call per client
        // where an idle server gets them one at a time.
        if (first_ < 0 && accepting_) {
            accept_one();
            continue;
        }
        const int count = ::epoll_wait(epoll_, events, 256, wait_ms(Clock::now()));
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener_) {
                accept_one();
                continue;
            }
            // The phase decides what to try; the calls themselves tell what the socket can do,
            // so a stale event (its descriptor closed and reused earlier in this batch) is
            // harmless.
            switch (connections_[static_cast<std::size_t>(fd)].phase) {
            case Phase::Receiving:
                receive(fd, now);
                break;
            case Phase::Sending:
                send_response(fd, now);
                break;
            case Phase::Draining:
                drain(fd);
                break;
            case Phase::Free:
                break;
            }
        }
        expire(now);
        if (!accepting_ && now >= resume_at_)
            resume_accepting();
    }
}

int Server::wait_ms(Clock::time_point now) const {
    auto wait = std::chrono::milliseconds(max_wait_ms);
    auto until = [&](Clock::time_point when) {
        if (when <= now)
            return std::chrono::milliseconds(0);
        // Rounded up, so the wake-up is never a little early and spent on nothing.
        return std::chrono::ceil<std::chrono::milliseconds>(when - now);
    };
    if (first_ >= 0)
        wait = std::min(wait, until(connections_[static_cast<std::size_t>(first_)].deadline));
    if (!accepting_)
        wait = std::min(wait, until(resume_at_));
    return static_cast<int>(wait.count());
}

// One connection per wake: the listener is watched level-triggered, so the next wait returns at
// once while more are pending, and a lone client costs no accept that finds nothing. The listener
// blocks, at most max_wait_ms (its receive timeout): run() waits in the accept when no connection
// is open, and the event loop accepts only when a connection is ready.
void Server::accept_one() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        start(fd, Clock::now());
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return;
    // Out of descriptors: the oldest connection still waiting for its request makes room, so
    // silent clients cannot keep a real one out.
    if ((error == EMFILE || error == ENFILE) && close_oldest_waiting()) {
        const int retried = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (retried >= 0) {
            start(retried, Clock::now());
            return;
        }
    }
    write_err(fmt::format("Connection error: {}\n", std::strerror(error)));
    if (!concerns_one_client(error))
        pause_accepting(Clock::now());
}

// The deadline list is in order of the last start of a wait: its first Receiving connection is
// the one that has waited longest for its request.
bool Server::close_oldest_waiting() {
    for (int fd = first_; fd >= 0; fd = connections_[static_cast<std::size_t>(fd)].next) {
        if (connections_[static_cast<std::size_t>(fd)].phase == Phase::Receiving) {
            close_connection(fd);
            return true;
        }
    }
    return false;
}

void Server::start(int fd, Clock::time_point now) {
    const auto index = static_cast<std::size_t>(fd);
    if (connections_.size() <= index)
        connections_.resize(index + 1);
    connections_[index] = Connection{};
    connections_[index].phase = Phase::Receiving;
    set_deadline(fd, now + patience);
    receive(fd, now); // the request has often arrived already: no wait for it
}

void Server::receive(int fd, Clock::time_point now) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    char buffer[max_request_bytes];
    ssize_t got;
    do
        got = ::recv(fd, buffer, sizeof buffer, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            watch(fd, EPOLLIN);
        else
            close_connection(fd); // a failed receive closes without an answer
        return;
    }
    const std::string_view request(buffer, static_cast<std::size_t>(got));
    c.peer_done = got == 0;
    // A request that fills the buffer, or does not end with the blank line after its headers,
    // may have more on its way.
    c.ask_more =
        !c.peer_done && (request.size() == sizeof buffer || !request.ends_with("\r\n\r\n"));
    c.response = respond(request);
    c.phase = Phase::Sending;
    set_deadline(fd, now + patience);
    send_response(fd, now);
}

void Server::send_response(int fd, Clock::time_point now) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    const std::string& bytes = *c.response;
    bool progressed = false;
    while (c.sent < bytes.size()) {
        // When the response goes out at once and the connection ends right after it, its last
        // piece waits for the end (finish), so that both leave in one segment: one segment less
        // for both sides to handle, and the client is woken once.
        const bool more = !c.waited && closes_at_once(c);
        const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
        const ssize_t sent = ::send(fd, bytes.data() + c.sent, bytes.size() - c.sent, flags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                c.waited = true;
                if (watch(fd, EPOLLOUT) && progressed)
                    set_deadline(fd, now + patience);
                return;
            }
            close_connection(fd); // the client has gone: only this connection is affected
            return;
        }
        c.sent += static_cast<std::size_t>(sent);
        progressed = true;
    }
    c.response.reset();
    finish(fd, now);
}

// The response is out. Closing a socket that still holds unread input resets the connection,
// and the reset can destroy the response in the client's buffers before it is read; so input
// is read away first, and when more may follow, the write side is shut down and the connection
// drained until the client closes.
void Server::finish(int fd, Clock::time_point now) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    // A complete request answered at once has had no time to be followed by anything.
    if (closes_at_once(c)) {
        // The shutdown sends what MSG_MORE held back, with the end of the stream, before the
        // close: should input arrive in between after all, the reset the close then sends comes
        // after the response, as it would have without the wait.
        if (!c.peer_done)
            ::shutdown(fd, SHUT_WR);
        close_connection(fd);
        return;
    }
    c.phase = Phase::Draining;
    drain(fd);
    if (connections_[static_cast<std::size_t>(fd)].phase != Phase::Draining)
        return;
    if (!c.ask_more && c.drained == 0) {
        close_connection(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    if (watch(fd, EPOLLIN))
        set_deadline(fd, now + patience);
}

void Server::drain(int fd) {
    if (drain_socket(fd, connections_[static_cast<std::size_t>(fd)].drained, max_drained_bytes))
        close_connection(fd);
}

void Server::close_connection(int fd) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    unlink_deadline(fd);
    c = Connection{};
    ::close(fd); // also ends its epoll registration
}

void Server::expire(Clock::time_point now) {
    while (first_ >= 0 && connections_[static_cast<std::size_t>(first_)].deadline <= now) {
        const int fd = first_;
        if (connections_[static_cast<std::size_t>(fd)].phase == Phase::Sending) {
            // A reset: a plain close would leave the unsent rest to the system, which would go
            // on offering it to a client that does not read.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close_connection(fd);
    }
}

// False when the connection cannot be waited for (the system is out of memory) and is closed.
bool Server::watch(int fd, std::uint32_t events) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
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

void Server::set_deadline(int fd, Clock::time_point deadline) {
    unlink_deadline(fd);
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    c.deadline = deadline;
    c.prev = last_;
    c.next = -1;
    if (last_ >= 0)
        connections_[static_cast<std::size_t>(last_)].next = fd;
    else
        first_ = fd;
    last_ = fd;
}

void Server::unlink_deadline(int fd) {
    Connection& c = connections_[static_cast<std::size_t>(fd)];
    if (c.prev >= 0)
        connections_[static_cast<std::size_t>(c.prev)].next = c.next;
    else if (first_ == fd)
        first_ = c.next;
    if (c.next >= 0)
        connections_[static_cast<std::size_t>(c.next)].prev = c.prev;
    else if (last_ == fd)
        last_ = c.prev;
    c.prev = c.next = -1;
}

void Server::pause_accepting(Clock::time_point now) {
    epoll_event event{};
    event.data.fd = listener_;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event); // no events: not woken for it
    accepting_ = false;
    resume_at_ = now + accept_rest;
}

void Server::resume_accepting() {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
    accepting_ = true;
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

Value bind_failure() {
    return Value::error(fmt::format("Failed to bind to port: {}", std::strerror(errno)));
}

} // namespace

Value serve(std::uint16_t port, LibraryHost* host) {
    write_out(fmt::format("Starting HTTP server on port {}\n", port));
    Descriptor listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (listener.fd < 0)
        return bind_failure();
    // The accept waits at most this long, then the loop looks at the interrupt flag again.
    const timeval accept_wait{0, max_wait_ms * 1000};
    ::setsockopt(listener.fd, SOL_SOCKET, SO_RCVTIMEO, &accept_wait, sizeof accept_wait);
    // A restarted script can bind the port at once, while old connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Connections become ready to accept once their first bytes (or their end) have arrived,
    // so the receive right after the accept rarely has to wait. One that stays silent is
    // accepted after a second anyway, and then has its 5 s.
    const int defer_seconds = 1;
    ::setsockopt(listener.fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd, listen_backlog) != 0)
        return bind_failure();
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    Descriptor epoll{::epoll_create1(EPOLL_CLOEXEC)};
    if (epoll.fd < 0)
        return bind_failure();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener.fd;
    if (::epoll_ctl(epoll.fd, EPOLL_CTL_ADD, listener.fd, &event) != 0)
        return bind_failure();
    write_out(fmt::format("Server listening on http://localhost:{}\n", port));
    flush_out(); // scripts and tests wait for these lines
    if (has_web_routes() && host != nullptr)
        run_web_server(listener.fd, epoll.fd, *host);
    else
        Server(listener.fd, epoll.fd).run();
    return Value::null();
}

} // namespace marrow::http
