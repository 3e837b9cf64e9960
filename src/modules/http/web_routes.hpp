// The routes and static folders of the process, and the server's limits: registered by http.route,
// http.static and http.limits, read by the web server. Like the pages they are process-wide and
// only added to; everything runs on the script's thread.
#pragma once

#include "interpreter/value.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow::http {

struct Route {
    std::vector<std::string> methods;  // upper case; empty: every method
    std::vector<std::string> segments; // literal, ":name", or "*name" last
    std::string pattern;
    Value handler;
};

struct StaticFolder {
    std::string prefix; // "/" or "/assets", without a trailing slash
    std::string folder; // its real path
};

struct ServerLimits {
    std::size_t max_body = std::size_t{10} << 20;
    std::size_t max_connections = 1000;
    std::chrono::milliseconds idle_timeout{5000}; // a kept-alive connection without a request
};

// An error message for a pattern it cannot use (not starting with "/", a rest not last, a
// parameter without a name), else empty.
std::string add_route(std::vector<std::string> methods, std::string_view pattern, Value handler);
void add_static(StaticFolder folder);
ServerLimits& server_limits();

// True when a route or a static folder is registered: the server then speaks HTTP/1.1 fully.
bool has_web_routes();

struct RouteMatch {
    const Route* route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
};

// The first route whose pattern matches the decoded path segments and whose methods include
// method (HEAD is also answered by GET). When only other methods match, route is null and allow
// lists those methods.
RouteMatch match_route(std::string_view method, const std::vector<std::string>& segments,
                       std::string& allow);

const std::vector<StaticFolder>& static_folders();

} // namespace marrow::http
