// Between the web server and a route's handler: the request as the script sees it (a dict), and
// what the handler gives back as a reply.
#pragma once

#include "interpreter/builtins/builtin_context.hpp"
#include "interpreter/value.hpp"
#include "modules/http/web_request.hpp"
#include "modules/http/web_routes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrow::http {

struct Reply {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8"; // empty: no Content-Type
    Fields headers;                                        // the handler's own, checked
    std::string body;
};

// The request dict: method, path (decoded), query, params, headers, body, form, remote. Nothing
// when a part that must be text is not valid UTF-8 (the answer is then 400).
std::optional<Value> request_value(const RequestHead& head, std::string body,
                                   const RouteMatch& match, std::string_view remote);

// Calls the route's handler with the request and turns its result into a reply: text is 200
// text/html, a dict gives status, headers and body, null is 204. A handler that fails, reports
// an error or gives an unusable reply gets 500; the error line is on standard error.
Reply run_handler(const Route& route, Value request, LibraryHost& host);

// The reply with a short plain text body, as the server's own answers (400, 413, 500) are.
Reply plain_reply(int status, std::string_view body);

} // namespace marrow::http
