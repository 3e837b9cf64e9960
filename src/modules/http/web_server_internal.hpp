// web_server_internal.hpp: what the web_server*.cpp files share: the limits, a connection's
// state and the WebServer class whose members they define.
#pragma once

#include "modules/http/static_files.hpp"
#include "modules/http/web_handler.hpp"
#include "modules/http/web_request.hpp"
#include "modules/http/web_routes.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marrow {
class LibraryHost;
}

namespace marrow::http::web {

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

} // namespace marrow::http::web
