// http.cpp: the http. operations as scripts see them (argument checks, conversions, messages)
// and their table. The work is done in routes, request, json, server and client.
#include "modules/http/http.hpp"

#include "interpreter/builtins/arguments.hpp"
#include "interpreter/limits.hpp"
#include "modules/http/client.hpp"
#include "modules/http/json.hpp"
#include "modules/http/routes.hpp"
#include "modules/http/server.hpp"
#include "modules/http/web_routes.hpp"
#include "support/case_mapping.hpp"
#include "support/convert.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace marrow::http {
namespace {

// Gives the reason phrase that status() puts after the code when the script passes no text of its
// own. A code outside this table is no error: status(418) gives "HTTP/1.1 418 Unknown".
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

// The one operation here that uses its context: the host in it is handed on to serve(). Whatever
// Value serve() returns becomes the script's result unchanged.
Value serve_(std::span<Value> args, BuiltinContext& context) {
    if (args.empty())
        return Value::error("serve requires a port number");
    // An empty optional means the argument can't be taken as an integer. It has to be tested
    // before the dereference below, since reading an empty optional is undefined.
    std::optional<std::int64_t> port = integer_of(args[0]);
    if (!port)
        return Value::error("Port must be a number");
    return serve(static_cast<std::uint16_t>(*port), context.host); // the low 16 bits
}

// Both arguments are turned into text at the time of the call, so the page is registered as that
// text and not as the script's value. This is the two-argument add_route; route() uses the
// overload that takes methods and a handler and can report an error.
Value page(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("page requires a path and content");
    add_route(to_text(args[0]), to_text(args[1]));
    return Value::null();
}

// Reads the file afresh on each call and keeps nothing between calls. The name ends in an
// underscore because template is a C++ keyword; scripts see the name given in the table.
Value template_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("template requires a filepath");
    const std::string path = to_text(args[0]);
    // The system would read the path only up to a NUL byte: another file than the one named.
    if (path.find('\0') != std::string::npos)
        return Value::error(fmt::format("Failed to read template: {}", std::strerror(EINVAL)));
    // The string limit goes along as the most to read, because the text is about to become a
    // script String. On failure file.text is empty and file.error holds the reason for the
    // message.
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

// Unlike most operations here, this one doesn't convert its argument with to_text: a number or a
// dict is refused, so only real text reaches the parser.
Value parse_json_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("parse_json requires a text");
    if (!args[0].is(ValueKind::String))
        return Value::error("JSON to parse must be a string");
    return parse_json(args[0].as_string());
}

// Builds only the text of a status line and sends nothing. With one argument the phrase comes from
// status_text(), so 404 gives "HTTP/1.1 404 Not Found".
Value status(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("status requires a status code");
    std::optional<std::int64_t> code = integer_of(args[0]);
    if (!code)
        return Value::error("Status code must be a number");
    // The number of arguments decides, not their content: an empty second argument is still used
    // as the phrase instead of the standard one.
    if (args.size() >= 2)
        return Value::string(fmt::format("HTTP/1.1 {} {}", *code, to_text(args[1])));
    return Value::string(fmt::format("HTTP/1.1 {} {}", *code, status_text(*code)));
}

// A GET with an empty body and default options. The result is http_request's own Value, the whole
// answer as text or an Error, passed on as it is.
Value get(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("get requires a url");
    return http_request(to_text(args[0]), "GET", "", ClientOptions{});
}

Value post(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("post requires a url and body");
    return http_request(to_text(args[0]), "POST", to_text(args[1]), ClientOptions{});
}

// Takes the url first and the method second, the reverse of request().
Value send(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("send requires url, method, and optionally body");
    const std::string body = args.size() >= 3 ? to_text(args[2]) : std::string();
    // http_request sends the method as given, so the upper-casing has to happen here: "delete"
    // goes out as "DELETE".
    return http_request(to_text(args[0]), to_upper_case(to_text(args[1])), body, ClientOptions{});
}

// A time limit in seconds, more than 0 and at most a day.
std::optional<std::chrono::milliseconds> seconds_option(const Value& value) {
    // Whole numbers and floats both end up as a double, so 5 and 0.5 are each accepted. Any other
    // kind of value, a numeric text included, gives nullopt, which the callers turn into their own
    // message.
    double seconds = 0;
    if (value.is(ValueKind::Number))
        seconds = static_cast<double>(value.as_number());
    else if (value.is(ValueKind::Float))
        seconds = value.as_float();
    else
        return std::nullopt;
    // Written as !(seconds > 0) and not as seconds <= 0 so that NaN is refused too: every
    // comparison with NaN is false. The upper bound also keeps the conversion to an integer below
    // well within range.
    if (!(seconds > 0) || seconds > 86400)
        return std::nullopt;
    // Rounding up keeps a tiny limit from becoming zero: 0.0004 seconds is 0.4 ms and turns into 1
    // ms, where plain truncation would give 0. The largest value, 86400, gives 86400000 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// The options of http.request: body, headers (a dict), timeout (without progress),
// connect_timeout and total_timeout (seconds), max_bytes. An error message for an option it cannot
// use.
std::string read_client_options(const DictData& given, std::string& body, ClientOptions& options) {
    // Stops at the first option it can't use. Entries before that one have already changed body
    // and options, so after a non-empty result the caller must drop both, as request() does.
    for (const auto& [key, value] : given.entries) {
        if (key == "body") {
            body = to_text(value);
        } else if (key == "headers") {
            if (!value.is(ValueKind::Dict))
                return "Option 'headers' must be a dict";
            // Headers are appended in the dict's order, each value in its text form.
            for (const auto& [name, text] : value.as_dict().entries)
                options.headers.emplace_back(name, to_text(text));
        } else if (key == "timeout" || key == "connect_timeout" || key == "total_timeout") {
            // One conversion serves all three time limits; the key then picks the field. Plain
            // "timeout" sets idle_timeout, the time without progress, and not the limit for the
            // whole exchange, which is "total_timeout".
            std::optional<std::chrono::milliseconds> time = seconds_option(value);
            if (!time)
                return fmt::format("Option '{}' must be a number of seconds above 0", key);
            (key == "timeout"           ? options.idle_timeout
             : key == "connect_timeout" ? options.connect_timeout
                                        : options.total_timeout) = *time;
        } else if (key == "max_bytes") {
            std::optional<std::int64_t> bytes = integer_of(value);
            // The test for zero and below comes before the cast to unsigned: a negative number
            // would otherwise turn into a huge one, and the comparison would no longer tell what
            // was wrong with it.
            if (!bytes || *bytes <= 0 || static_cast<std::uint64_t>(*bytes) > max_string_bytes)
                return "Option 'max_bytes' must be a number from 1 to the string limit";
            options.limit = static_cast<std::size_t>(*bytes);
        } else {
            // An unknown key is an error and not ignored, so a misspelt option such as "time_out"
            // can't silently leave the default in force.
            return fmt::format("Unknown option '{}'", key);
        }
    }
    // Empty text means success; request() tests for exactly that.
    return "";
}

// Takes the method first and the url second, and gives the answer as a dict through
// http_request_parts, where get, post and send give raw text.
Value request(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("request requires a method and a url");
    std::string body;
    ClientOptions options;
    // A null third argument counts as no options, so the body stays empty and the ClientOptions
    // defaults apply.
    if (args.size() >= 3 && !args[2].is_null()) {
        if (!args[2].is(ValueKind::Dict))
            return Value::error("Request options must be a dict");
        std::string error = read_client_options(args[2].as_dict(), body, options);
        if (!error.empty())
            return Value::error(std::move(error));
    }
    return http_request_parts(to_text(args[1]), to_upper_case(to_text(args[0])), body, options);
}

// route's methods: a text ("*" for every method) or an array of texts, upper-cased.
std::optional<std::vector<std::string>> route_methods(const Value& value) {
    // An empty list stands for every method, so it must come only from "*" and never from a
    // script's empty array.
    std::vector<std::string> methods;
    // Checks one item and stores it upper-cased. "*" passes the check but adds nothing, so a lone
    // "*" leaves the list empty, while "get" gives ["GET"].
    auto add = [&](const Value& item) {
        if (!item.is(ValueKind::String) || item.as_string().empty())
            return false;
        if (item.as_string() != "*")
            methods.push_back(to_upper_case(item.as_string()));
        return true;
    };
    if (value.is(ValueKind::Array)) {
        for (const Value& item : value.as_array()) {
            if (!add(item))
                return std::nullopt;
            // A "*" anywhere in the array widens the route to every method, so names gathered
            // before it are dropped: ["get", "*"] returns an empty list, not ["GET"]. Calling
            // as_string() is valid here because add() has just accepted the item as a String.
            if (item.as_string() == "*")
                return std::vector<std::string>{};
        }
        // Without this check an empty array would return an empty list and so match every method.
        if (value.as_array().empty())
            return std::nullopt;
        return methods;
    }
    if (!add(value))
        return std::nullopt;
    return methods;
}

// Checks the methods and the handler here, then leaves the pattern to add_route, whose error text
// is empty on success. The handler may be a script function or a builtin one.
Value route(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 3)
        return Value::error("route requires a method, a pattern and a handler");
    std::optional<std::vector<std::string>> methods = route_methods(args[0]);
    if (!methods)
        return Value::error("Route method must be a text, \"*\" or a list of texts");
    if (!args[2].is(ValueKind::Function) && !args[2].is(ValueKind::BuiltinFunction))
        return Value::error("Route handler must be a function");
    std::string error = add_route(std::move(*methods), to_text(args[1]), args[2]);
    if (!error.empty())
        return Value::error(std::move(error));
    return Value::null();
}

// Settles the folder when the route is registered: a relative path is resolved against the working
// directory of that moment, and a missing folder is reported at once and not at the first request.
Value static_(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("static requires a prefix and a folder");
    std::string prefix = to_text(args[0]);
    if (!prefix.starts_with('/'))
        return Value::error("Static prefix must start with '/'");
    // Drops trailing slashes, so "/assets//" becomes "/assets". The size test keeps the prefix "/"
    // from being emptied.
    while (prefix.size() > 1 && prefix.ends_with('/'))
        prefix.pop_back();
    const std::string folder = to_text(args[1]);
    char real[PATH_MAX];
    struct stat info {};
    // The order matters. A NUL byte would cut the path short in c_str() and name another folder;
    // realpath then fills real, which stat reads; and info.st_mode means something only once stat
    // has succeeded. A plain file passes the first three tests and fails S_ISDIR.
    if (folder.find('\0') != std::string::npos || ::realpath(folder.c_str(), real) == nullptr ||
        ::stat(real, &info) != 0 || !S_ISDIR(info.st_mode))
        return Value::error(fmt::format("Static folder not found: {}", folder));
    add_static({std::move(prefix), real});
    return Value::null();
}

Value limits(std::span<Value> args, BuiltinContext&) {
    if (args.empty() || !args[0].is(ValueKind::Dict))
        return Value::error("limits requires a dict");
    // Works on a copy that is stored only after every entry has passed, so a dict with one bad
    // entry changes no limit at all. Limits the dict doesn't name keep their present values.
    ServerLimits changed = server_limits();
    for (const auto& [key, value] : args[0].as_dict().entries) {
        // Worked out for every key, though idle_timeout doesn't use it: that one goes through
        // seconds_option and so may be a fraction such as 0.5.
        const std::optional<std::int64_t> number = integer_of(value);
        // Zero is allowed for max_body, while max_connections has to be at least 1. A max_body
        // above the string limit is lowered to that limit, not refused.
        if (key == "max_body" && number && *number >= 0) {
            changed.max_body = static_cast<std::size_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(*number), max_string_bytes));
        } else if (key == "max_connections" && number && *number > 0) {
            changed.max_connections = static_cast<std::size_t>(*number);
        } else if (key == "idle_timeout" && seconds_option(value)) {
            changed.idle_timeout = *seconds_option(value);
        } else {
            // Reached both for an unknown key and for a known key whose value failed its test,
            // hence the wording of the message.
            return Value::error(fmt::format("Limit '{}' is unknown or out of range", key));
        }
    }
    server_limits() = changed;
    return Value::null();
}

// A reply dict: {status, headers, body}.
Value reply_dict(std::int64_t code, std::string_view header, std::string value, std::string body) {
    // Holds exactly one header, the one passed in. A script that wants more can add them to the
    // returned dict before its handler gives it back.
    DictData headers;
    headers.add_new(std::string(header), Value::string(std::move(value)));
    DictData reply;
    reply.add_new("status", Value::number(code));
    reply.add_new("headers", Value::dict(std::move(headers)));
    reply.add_new("body", Value::string(std::move(body)));
    return Value::dict(std::move(reply));
}

Value json_response(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("json_response requires a value");
    // The 200 applies only when the argument is left out. One that is present but not an integer
    // gives an empty optional and so the error below.
    const std::optional<std::int64_t> code = args.size() >= 2 ? integer_of(args[1]) : 200;
    if (!code)
        return Value::error("Status code must be a number");
    return reply_dict(*code, "Content-Type", "application/json", to_json(args[0]));
}

Value redirect(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("redirect requires a url");
    const std::optional<std::int64_t> code = args.size() >= 2 ? integer_of(args[1]) : 302;
    if (!code)
        return Value::error("Status code must be a number");
    // The target goes into the Location header as text and the body stays empty. Nothing is sent
    // here: the dict takes effect when a route handler returns it.
    return reply_dict(*code, "Location", to_text(args[0]), "");
}

} // namespace

std::span<const ModuleFunction> functions() {
    // Static storage keeps the returned span valid after the call. The array size has to follow
    // the entries: too many don't compile, while too few would leave empty entries at the end.
    // Each entry pairs the name scripts use with its function and help text; the defaults quoted
    // there, such as 30, 10 and 300 seconds for request, repeat those of ClientOptions and have to
    // be changed along with them.
    static constexpr std::array<ModuleFunction, 15> table = {{
        {"page",
         page,
         {"path, content", "null, or Error",
          "Registers the content to serve at the path (text forms of both); \"page requires a "
          "path and content\".",
          "http.page(\"/\", \"<h1>Hello</h1>\");"}},
        {"template",
         template_,
         {"path", "String, or Error",
          "The whole file's text, for a page; \"Failed to read template: REASON\".",
          "http.page(\"/\", http.template(\"index.html\"));"}},
        {"json",
         json,
         {"value", "String, or Error",
          "The JSON text of a value (numbers, strings, booleans, null, arrays, dicts).",
          "http.json({\"ok\": true})  # \"{\\\"ok\\\":true}\""}},
        {"status",
         status,
         {"code, text", "String, or Error",
          "The status line \"HTTP/1.1 CODE TEXT\" (the standard text when none is given); "
          "\"Status code must be a number\".",
          "http.status(404)  # \"HTTP/1.1 404 Not Found\""}},
        {"send",
         send,
         {"url, method, body", "String, or Error",
          "Sends a request and gives the whole answer (status line, headers, body); \"Failed "
          "to connect to HOST:PORT: REASON\".",
          "http.send(\"http://127.0.0.1:8080/item/1\", \"delete\")"}},
        {"get",
         get,
         {"url", "String, or Error", "A GET request, as send gives it.",
          "let answer = http.get(\"http://127.0.0.1:8080/\");"}},
        {"post",
         post,
         {"url, body", "String, or Error",
          "A POST request with the body's text form, as send "
          "gives it.",
          "http.post(\"http://127.0.0.1:8080/add\", http.json({\"n\": 1}))"}},
        {"serve",
         serve_,
         {"port", "Error (only on failure)",
          "Serves the registered pages on the port until Ctrl-C; \"Port must be a number\", "
          "\"Failed to bind to port: REASON\".",
          "http.serve(8080);"}},
        {"parse_json",
         parse_json_,
         {"text", "the value, or an error",
          "Reads JSON text: objects as dicts in document order, integers as Number (Float beyond "
          "64 bits); invalid JSON is an error naming the line and column",
          R"(http.parse_json("{\"a\": [1, 2.5, null]}")["a"])"}},
        {"route",
         route,
         {"method, pattern, handler", "null, or an error",
          "Answers requests whose method and path match with handler(request); method a text, "
          "\"*\" or a list; pattern segments :name and a last *rest become request[\"params\"]",
          R"(http.route("GET", "/users/:id", show_user))"}},
        {"static",
         static_,
         {"prefix, folder", "null, or an error",
          "Serves the files of folder under prefix (GET and HEAD, index.html for a folder, "
          "Last-Modified); never a file outside the folder",
          R"(http.static("/assets", "public"))"}},
        {"limits",
         limits,
         {"options", "null, or an error",
          "Sets the server's limits: max_body (bytes, 10 MB), max_connections (1000), "
          "idle_timeout (seconds a kept-alive connection may wait, 5)",
          R"(http.limits({"max_body": 1000000}))"}},
        {"json_response",
         json_response,
         {"value, status", "Dict {status, headers, body}",
          "A route reply holding value as JSON (application/json), status 200 unless given",
          R"(http.json_response({"ok": true}, 201))"}},
        {"redirect",
         redirect,
         {"url, status", "Dict {status, headers, body}",
          "A route reply that sends the client to url, status 302 unless given",
          R"(http.redirect("/done"))"}},
        {"request",
         request,
         {"method, url, options", "Dict {status, headers, body}, or an error",
          "Sends one request; options: body, headers (dict), timeout (no progress, 30), "
          "connect_timeout (10), total_timeout (300) in seconds, max_bytes; a time limit passed, a "
          "refused connection or a broken answer "
          "is an error naming it",
          R"(http.request("GET", "http://127.0.0.1:8080/api", {"timeout": 5})["status"])"}},
    }};
    return table;
}

} // namespace marrow::http
