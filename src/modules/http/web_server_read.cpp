// web_server_read.cpp: the web server reading a connection: its input, the head (with its
// length, chunked encoding and 100-continue) and the body, and moving it on to the reply.
#include "modules/http/web_server_internal.hpp"

#include "modules/http/request.hpp"

#include <cerrno>
#include <charconv>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace marrow::http::web {
namespace {

bool contains_lower(std::string_view text, std::string_view lower) {
    std::string copy(text);
    for (char& c : copy)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return copy.find(lower) != std::string::npos;
}

} // namespace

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

} // namespace marrow::http::web
