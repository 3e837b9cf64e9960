// http.cpp: the http. operations as scripts see them (argument checks, conversions, messages)
// and their table. The work is done in routes, request, json, server and client.
#include "modules/http/http.hpp"

#include "interpreter/builtins/arguments.hpp"
#include "interpreter/limits.hpp"
#include "modules/http/client.hpp"
#include "modules/http/json.hpp"
#include "modules/http/routes.hpp"
#include "modules/http/server.hpp"
#include "support/case_mapping.hpp"
#include "support/convert.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace marrow::http {
namespace {

std::string_view status_text(std::int64_t code) {
    switch (code) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

Value serve_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("serve requires a port number");
    std::optional<std::int64_t> port = integer_of(args[0]);
    if (!port)
        return Value::error("Port must be a number");
    return serve(static_cast<std::uint16_t>(*port)); // the low 16 bits
}

Value page(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("page requires a path and content");
    add_route(to_text(args[0]), to_text(args[1]));
    return Value::null();
}

Value template_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("template requires a filepath");
    const std::string path = to_text(args[0]);
    // The system would read the path only up to a NUL byte: another file than the one named.
    if (path.find('\0') != std::string::npos)
        return Value::error(fmt::format("Failed to read template: {}", std::strerror(EINVAL)));
    TextFile file = read_text_file(path, max_string_bytes);
    if (!file.text)
        return Value::error(fmt::format("Failed to read template: {}", file.error));
    return Value::string(std::move(*file.text));
}

Value json(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("json requires an argument");
    return Value::string(to_json(args[0]));
}

Value status(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("status requires a status code");
    std::optional<std::int64_t> code = integer_of(args[0]);
    if (!code)
        return Value::error("Status code must be a number");
    if (args.size() >= 2)
        return Value::string(fmt::format("HTTP/1.1 {} {}", *code, to_text(args[1])));
    return Value::string(fmt::format("HTTP/1.1 {} {}", *code, status_text(*code)));
}

Value get(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("get requires a url");
    return http_request(to_text(args[0]), "GET", "", max_string_bytes);
}

Value post(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("post requires a url and body");
    return http_request(to_text(args[0]), "POST", to_text(args[1]), max_string_bytes);
}

Value send(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("send requires url, method, and optionally body");
    const std::string body = args.size() >= 3 ? to_text(args[2]) : std::string();
    return http_request(to_text(args[0]), to_upper_case(to_text(args[1])), body, max_string_bytes);
}

} // namespace

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 8> table = {{
        {"page", page},
        {"template", template_},
        {"json", json},
        {"status", status},
        {"send", send},
        {"get", get},
        {"post", post},
        {"serve", serve_},
    }};
    return table;
}

} // namespace marrow::http
