// web_server_reply.cpp: the web server answering a request (pages, routes, static files, the
// kept small files) and writing the queued reply and any file out.
#include "modules/http/web_server_internal.hpp"

#include "modules/http/request.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marrow::http::web {

// The request is complete: pages, then routes, then static folders, then the 404.
void WebServer::respond(int fd) {
    Connection& c = at(fd);
    c.have_head = false;
    // The connection stays open only if the request allows it and the client has not ended its
    // data. This is settled before any reply is queued, because queue writes the Connection header
    // from close_after.
    c.close_after = c.close_after || !c.head.keep_alive() || c.peer_done;
    if (auto page = find_page(c.raw_head)) {
        c.out = *page; // exactly as the page server answers, and closed after it
        c.close_after = true;
        return;
    }
    // This is a reference into the connection, and target and path are views into the same head,
    // so they stay good only until take_head stores the next request.
    const RequestHead& head = c.head;
    const bool head_only = head.method == "HEAD";
    const std::string_view target = head.target;
    const std::string_view path = target.substr(0, target.find('?'));
    // The path is split before it is decoded, so an encoded slash stays inside its segment, and
    // empty pieces are dropped: "/a//b%2Fc/" gives "a" and "b/c".
    std::vector<std::string> segments;
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty())
            segments.push_back(percent_decode(segment, false));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // What match_route leaves here is used only near the end: a static file at the same path is
    // tried before the 405 that lists these methods.
    std::string allow;
    const RouteMatch match = match_route(head.method, segments, allow);
    if (match.route != nullptr) {
        // The body is moved out of the connection, so nothing after this may read c.body. No value
        // means the request is answered with 400 and the handler never runs.
        std::optional<Value> request = request_value(head, std::move(c.body), match, c.remote);
        if (!request) {
            queue_error(fd, 400, "Bad Request: not UTF-8");
            return;
        }
        // The handler may register routes (the table may move): nothing of it is used after.
        const Route route = *match.route;
        Reply reply = run_handler(route, std::move(*request), host_);
        // The connection is looked up afresh after the handler, and the reply is dropped if it is
        // no longer in the Request stage.
        if (at(fd).stage == Stage::Request)
            queue(fd, reply, head_only);
        return;
    }
    // Other methods skip the kept files and go on to open_static, which leads them to the 405
    // below.
    if ((head.method == "GET" || head_only) && serve_kept(fd, path, head_only))
        return;
    StaticFile file = open_static(path, static_folders());
    if (file.found == StaticFile::Found::File || file.found == StaticFile::Found::AddSlash) {
        if (head.method != "GET" && !head_only) {
            // serve_static, which would take over the descriptor, is not reached on this path, so
            // it is closed here.
            if (file.fd >= 0)
                ::close(file.fd);
            Reply reply = plain_reply(405, "Method Not Allowed");
            reply.headers.emplace_back("Allow", "GET, HEAD");
            queue(fd, reply, false);
            return;
        }
        if (file.found == StaticFile::Found::AddSlash) {
            Reply reply = plain_reply(301, "Moved Permanently");
            // The query string is carried over behind the added slash: "/docs?x=1" is sent to
            // "/docs/?x=1".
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
    // These two statuses go out without a body, so Content-Type, Content-Length and the body are
    // all left out, whatever the reply holds.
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
    // HTTP/1.1 connections persist by default, so keep-alive is spelled out only for an HTTP/1.0
    // client. A caller that wants the connection closed has to set close_after before calling, or
    // the client is not told.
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
    // Most errors end the connection, since the input after a refused head or body cannot be
    // relied on to start a new request. A 404 or 405 answers a request that was read in full, so
    // the next one can follow.
    c.close_after = c.close_after || (status >= 400 && status != 404 && status != 405);
    queue(fd, plain_reply(status, body), false);
}

bool WebServer::serve_kept(int fd, std::string_view path, bool head_only) {
    // The key is the path as it was sent, still encoded and without its query, so "/a.css?v=1" and
    // "/a.css?v=2" share an entry. An entry past its time stays in the map until serve_static
    // overwrites it or empties the map.
    auto kept = kept_.find(path);
    if (kept == kept_.end() || Clock::now() >= kept->second.until)
        return false;
    Connection& c = at(fd);
    if (const std::string* since = c.head.field("if-modified-since")) {
        const std::optional<std::time_t> when = parse_http_date(*since);
        // Equal times count as unchanged. A date that cannot be parsed is ignored and the full
        // reply is sent.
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

// Takes over file.fd: each path either closes it or hands it to the connection, where flush closes
// it after the last byte.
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
            // The read loops because pread may return less than asked. The body is then cut to
            // what arrived, so the Content-Length queue derives from it matches the bytes sent.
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
        // When either limit would be passed the whole map is emptied rather than searched for old
        // entries; files still in demand come back with their next GET.
        if (kept_.size() >= max_kept_files || kept_bytes_ + reply.body.size() > max_kept_bytes) {
            kept_.clear();
            kept_bytes_ = 0;
        }
        KeptFile& kept = kept_[std::string(path)];
        // A new entry starts with an empty body, so one sum serves both cases: with 50000 bytes
        // kept, replacing a 1200-byte body by one of 1500 gives 50300. It must run before the
        // reply is moved into the entry, while both sizes can still be read.
        kept_bytes_ = kept_bytes_ - kept.reply.body.size() + reply.body.size();
        kept.modified = file.modified;
        kept.until = Clock::now() + keep_files_for;
        kept.reply = std::move(reply);
        return;
    }
    // A large file is sent from the file itself, a piece at a time.
    queue(fd, reply, true, file.size);
    // Only the head is in `out` at this point. A descriptor of zero or more makes advance call
    // flush, and keeps idle from counting the connection as idle.
    c.file = file.fd;
    c.file_at = 0;
    c.file_end = static_cast<off_t>(file.size);
}

// Sends what is queued; true when all of it is out.
bool WebServer::flush(int fd, Clock::time_point now) {
    Connection& c = at(fd);
    bool progressed = false;
    // A send that failed other than by a signal: the connection waits for room (its time limit
    // renewed when something went out) or, on a real error, is closed.
    auto stalled = [&] {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (progressed)
                c.deadline = now + progress_time;
            watch(fd, EPOLLOUT);
        } else {
            close_connection(fd);
        }
    };
    while (c.out_at < c.out.size()) {
        // With a file to follow, MSG_MORE lets the kernel hold back a partly filled packet, so the
        // end of the head can share it with the file's first bytes.
        const int more = c.file >= 0 ? MSG_MORE : 0;
        const ssize_t sent =
            ::send(fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL | more);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            stalled();
            return false;
        }
        // A send may take only part of the data. The position is kept in the connection, so a
        // later call resumes there.
        c.out_at += static_cast<std::size_t>(sent);
        progressed = true;
    }
    // A kept-alive connection does not hold on to the room of a large response or request.
    if (c.out.capacity() > keep_buffer_bytes)
        std::string().swap(c.out);
    // Clearing keeps the buffer's room for the next reply. Both fields are reset together, as
    // out_at is an index into `out`.
    c.out.clear();
    c.out_at = 0;
    if (c.in.empty() && c.in.capacity() > keep_buffer_bytes)
        std::string().swap(c.in);
    while (c.file >= 0 && c.file_at < c.file_end) {
        // Each call asks for at most 1 MiB, so a file of 2.5 MiB needs at least three. sendfile
        // advances file_at itself, which is why nothing is added to it here.
        const auto piece =
            static_cast<std::size_t>(std::min<off_t>(c.file_end - c.file_at, 1 << 20));
        const ssize_t sent = ::sendfile(fd, c.file, &c.file_at, piece);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            stalled();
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
        // The -1 marks that no file is pending; without it advance would keep calling flush for
        // this connection.
        c.file = -1;
    }
    c.deadline = now + progress_time;
    return true;
}

} // namespace marrow::http::web
