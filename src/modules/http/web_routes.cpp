/*
 * Keeps the process's routes, static folders and limits in one table and picks the route for a
 * request. add_route splits a pattern into segments and checks them once, so that matching can go
 * segment by segment without checking again. Routes are tried in the order they were added, and
 * the first that fits both path and method wins, so a broad pattern added early hides later ones.
 */
#include "modules/http/web_routes.hpp"

#include <algorithm>

namespace marrow::http {
namespace {

struct WebTables {
    std::vector<Route> routes;
    std::vector<StaticFolder> folders;
    ServerLimits limits;
};

// Never destroyed: the handlers it holds are values, which must not outlive their allocator at
// the end of the process.
WebTables& tables() {
    static WebTables* table = new WebTables();
    return *table;
}

// The pattern must not be empty, as its first character is dropped unseen; add_route checks for
// the '/' before. Empty segments are left out, so "/a//b/" gives a and b, and part[0] can be read
// in every segment.
std::vector<std::string> split_pattern(std::string_view pattern) {
    std::vector<std::string> segments;
    pattern.remove_prefix(1);
    while (!pattern.empty()) {
        const std::size_t slash = pattern.find('/');
        const std::string_view segment = pattern.substr(0, slash);
        if (!segment.empty())
            segments.emplace_back(segment);
        pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
    }
    return segments;
}

// Fills params when pattern matches the segments.
bool matches(const Route& route, const std::vector<std::string>& segments,
             std::vector<std::pair<std::string, std::string>>* params) {
    std::size_t at = 0;
    for (const std::string& part : route.segments) {
        if (part[0] == '*') {
            if (params != nullptr) {
                std::string rest;
                for (std::size_t i = at; i < segments.size(); ++i)
                    rest += (i > at ? "/" : "") + segments[i];
                params->emplace_back(part.substr(1), std::move(rest));
            }
            return true;
        }
        if (at >= segments.size())
            return false;
        if (part[0] == ':') {
            if (params != nullptr)
                params->emplace_back(part.substr(1), segments[at]);
        } else if (part != segments[at]) {
            return false;
        }
        ++at;
    }
    // Path segments left over mean no match, so "/a" does not take a/b.
    return at == segments.size();
}

bool allows(const Route& route, std::string_view method) {
    if (route.methods.empty())
        return true;
    for (const std::string& m : route.methods) {
        if (m == method || (method == "HEAD" && m == "GET"))
            return true;
    }
    return false;
}

} // namespace

std::string add_route(std::vector<std::string> methods, std::string_view pattern, Value handler) {
    if (!pattern.starts_with('/'))
        return "Route pattern must start with '/'";
    Route route{std::move(methods), split_pattern(pattern), std::string(pattern),
                std::move(handler)};
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const std::string& part = route.segments[i];
        if ((part[0] == ':' || part[0] == '*') && part.size() == 1)
            return "Route parameter needs a name";
        if (part[0] == '*' && i + 1 != route.segments.size())
            return "Route rest parameter must come last";
    }
    tables().routes.push_back(std::move(route));
    return "";
}

void add_static(StaticFolder folder) {
    tables().folders.push_back(std::move(folder));
}

ServerLimits& server_limits() {
    return tables().limits;
}

bool has_web_routes() {
    return !tables().routes.empty() || !tables().folders.empty();
}

RouteMatch match_route(std::string_view method, const std::vector<std::string>& segments,
                       std::string& allow) {
    RouteMatch found;
    std::vector<std::string> others;
    for (const Route& route : tables().routes) {
        // Tried without params first, as a pattern that fails halfway would leave some behind.
        if (!matches(route, segments, nullptr))
            continue;
        if (allows(route, method)) {
            // The pointer goes into the table's vector, so it holds only until the next add_route.
            found.route = &route;
            matches(route, segments, &found.params);
            return found;
        }
        for (const std::string& m : route.methods) {
            if (std::find(others.begin(), others.end(), m) == others.end())
                others.push_back(m);
            // HEAD is listed with GET because allows accepts it there: for DELETE on a path with a
            // GET and then a POST route, allow becomes "GET, HEAD, POST".
            if (m == "GET" && std::find(others.begin(), others.end(), "HEAD") == others.end())
                others.push_back("HEAD");
        }
    }
    // Reached only when no route was found; a successful match leaves allow untouched.
    allow.clear();
    for (const std::string& m : others)
        allow += (allow.empty() ? "" : ", ") + m;
    return found;
}

const std::vector<StaticFolder>& static_folders() {
    return tables().folders;
}

} // namespace marrow::http
