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
//
// This file holds the event loop, accepting, closing and the sweep; web_server_read.cpp reads and
// parses requests, web_server_reply.cpp answers them and writes the replies out.
#include "modules/http/web_server.hpp"

#include "modules/http/web_server_internal.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marrow::http {
namespace web {
namespace {

std::string remote_of(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(address.sin_port));
}

} // namespace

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
    if (drain_socket(fd, at(fd).drained, max_drained_bytes))
        close_connection(fd);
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

} // namespace web

bool drain_socket(int fd, std::size_t& drained, std::size_t most) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        drained += got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0 || drained > most)
            return true;
    }
}

void run_web_server(int listener, int epoll, LibraryHost& host) {
    const int flags = ::fcntl(listener, F_GETFL);
    ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    web::WebServer(listener, epoll, host).run();
}

} // namespace marrow::http
