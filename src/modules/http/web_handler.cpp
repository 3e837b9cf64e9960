/*
 * Carries requests into the script and its answers back out. request_value builds the dict that a
 * handler receives, and run_handler calls the handler and turns its result into a Reply by the
 * kind of value: error, null, dict or anything else. Dict results go through dict_reply, which
 * checks status and headers before they can reach the response. Errors and refused dicts end in
 * failed, which writes the cause to standard error and answers 500.
 */
#include "modules/http/web_handler.hpp"

#include "interpreter/builtins/arguments.hpp"
#include "support/convert.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/utf8_text.hpp"

#include <fmt/format.h>

namespace marrow::http {
namespace {

// The dict of pairs, a repeated name keeping its first place and joining its values with ", ".
Value dict_of(Fields fields, bool join) {
    DictData dict;
    for (auto& [name, value] : fields) {
        if (Value* seen = dict.find(name); seen != nullptr && join) {
            // Two fields of one name with the values "a" and "b" become "a, b".
            seen->string_for_write() += ", " + value;
            continue;
        }
        dict.set(std::move(name), Value::string(std::move(value)));
    }
    return Value::dict(std::move(dict));
}

bool all_utf8(const Fields& fields) {
    for (const auto& [name, value] : fields) {
        if (!is_valid_utf8(name) || !is_valid_utf8(value))
            return false;
    }
    return true;
}

// Allows visible ASCII other than the colon, which would end the name early. The unsigned cast
// matters where char is signed: bytes from 0x80 would otherwise compare as negative.
bool is_header_name(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == ':')
            return false;
    }
    return true;
}

// Refusing CR and LF keeps a value from starting another header line. Tabs, bytes from 0x80 and an
// empty value pass; without the unsigned cast, a signed char would make those high bytes look like
// control characters.
bool is_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// The route adds its line of context, in the form of the interpreter's error lines, as the
// statement that receives an error does.
Reply failed(const Route& route, std::string_view message) {
    // The message goes to standard error only; the client gets the general text below.
    write_err(fmt::format("\x1b[31m[\x1b[91mERROR\x1b[31m]\x1b[0m Error in route '{}': {}\n",
                          route.pattern, message));
    return plain_reply(500, "Internal Server Error");
}

// A dict reply: {status, headers, body}, each optional.
std::optional<Reply> dict_reply(const DictData& dict, std::string& problem) {
    Reply reply;
    if (const Value* status = dict.find("status")) {
        const std::optional<std::int64_t> code = integer_of(*status);
        // Codes below 200 are refused too, since they announce interim responses rather than final
        // ones.
        if (!code || *code < 200 || *code > 599) {
            problem = "Response status must be a number from 200 to 599";
            return std::nullopt;
        }
        reply.status = static_cast<int>(*code);
    }
    if (const Value* headers = dict.find("headers")) {
        if (!headers->is(ValueKind::Dict)) {
            problem = "Response headers must be a dict";
            return std::nullopt;
        }
        for (const auto& [name, value] : headers->as_dict().entries) {
            std::string text = to_text(value);
            // Checked before the name is sorted out below, so even a header that would be dropped
            // must be well formed.
            if (!is_header_name(name) || !is_header_value(text)) {
                problem = "Response header must not contain line breaks or control characters";
                return std::nullopt;
            }
            // Lower case serves the comparison only; the header keeps the spelling the handler
            // gave it.
            const std::string lower = lower_case(name);
            if (lower == "content-type")
                reply.content_type = std::move(text);
            else if (lower != "content-length" && lower != "connection" &&
                     lower != "transfer-encoding") // the server frames the response itself
                reply.headers.emplace_back(name, std::move(text));
        }
    }
    // A null body counts as an absent one, so it is not sent as text.
    if (const Value* body = dict.find("body"); body != nullptr && !body->is_null())
        reply.body = to_text(*body);
    return reply;
}

} // namespace

std::optional<Value> request_value(const RequestHead& head, std::string body,
                                   const RouteMatch& match, std::string_view remote) {
    const std::string_view target = head.target;
    const std::size_t question = target.find('?');
    // Cut before decoding, so an encoded question mark stays in the path: "/a%3Fb?x=1" gives the
    // path "/a?b" and the query "x=1".
    std::string path = percent_decode(target.substr(0, question), false);
    Fields query =
        question == std::string_view::npos ? Fields() : parse_form(target.substr(question + 1));
    Fields form;
    // Only the start of the type is compared, so a parameter such as "; charset=utf-8" may follow
    // it.
    if (const std::string* type = head.field("content-type");
        type != nullptr && lower_case(*type).starts_with("application/x-www-form-urlencoded"))
        form = parse_form(body);
    // Checked after decoding, because plain ASCII such as "%FF" can decode to bytes that are not
    // UTF-8. One bad part refuses the whole request.
    if (!is_valid_utf8(path) || !all_utf8(query) || !all_utf8(head.fields) ||
        !is_valid_utf8(body) || !all_utf8(form) || !all_utf8(match.params))
        return std::nullopt;
    DictData request;
    request.add_new("method", Value::string(head.method));
    request.add_new("path", Value::string(std::move(path)));
    request.add_new("query", dict_of(std::move(query), false));
    request.add_new("params", dict_of(match.params, false));
    request.add_new("headers", dict_of(head.fields, true));
    // The body is moved away here, so the form has to be parsed from it earlier.
    request.add_new("body", Value::string(std::move(body)));
    request.add_new("form", dict_of(std::move(form), false));
    request.add_new("remote", Value::string(std::string(remote)));
    return Value::dict(std::move(request));
}

Reply run_handler(const Route& route, Value request, LibraryHost& host) {
    // The handler gets the request dict as its single argument.
    Value result = host.call_value(route.handler, std::span<Value>(&request, 1));
    // A handler that ended the script (exit(), Ctrl-C) is no failure of the route: the server
    // stops after this answer, and says nothing of it.
    if (result.is_error() && interrupt_requested())
        return plain_reply(503, "Service Unavailable");
    if (result.is_error())
        return failed(route, result.error_message());
    // A handler that returns nothing answers 204, which has no body and so needs no content type.
    if (result.is_null()) {
        Reply reply;
        reply.status = 204;
        reply.content_type.clear();
        return reply;
    }
    // A dict always describes the response and is never sent as text itself; keys other than
    // status, headers and body are ignored.
    if (result.is(ValueKind::Dict)) {
        std::string problem;
        std::optional<Reply> reply = dict_reply(result.as_dict(), problem);
        if (!reply)
            return failed(route, problem);
        return std::move(*reply);
    }
    // Any other value becomes the body as text, with the status and content type that Reply starts
    // with.
    Reply reply;
    reply.body = to_text(result);
    return reply;
}

Reply plain_reply(int status, std::string_view body) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = std::string(body);
    return reply;
}

} // namespace marrow::http
