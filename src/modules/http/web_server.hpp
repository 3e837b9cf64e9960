// The HTTP/1.1 server used once a route or a static folder is registered.
#pragma once

#include <cstddef>

namespace marrow {
class LibraryHost;
}

namespace marrow::http {

// Serves on a bound, listening socket (watched by epoll for input) until an interrupt is
// requested: persistent connections and pipelining, heads up to 64 KB, bodies by length or
// chunked up to the limit, 100-continue, idle close and a bound on open connections. Pages are
// looked up first and answered exactly as by the page server; then routes, static folders, the
// 404 of the page server.
// Handlers run through host, the interpreter that called http.serve.
void run_web_server(int listener, int epoll, LibraryHost& host);

// Reads and drops what a closing connection still sends, adding it to `drained`. True when the
// connection is done with: its peer closed, the read failed, or more than `most` bytes came in all;
// false when nothing more is there for now. Both servers close this way.
bool drain_socket(int fd, std::size_t& drained, std::size_t most);

} // namespace marrow::http
