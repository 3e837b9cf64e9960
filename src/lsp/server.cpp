// lsp/server.cpp: the language server's session: reading messages and dispatching them to the
// requests (server_requests.cpp), the open documents and their diagnostics.
#include "lsp/server.hpp"

#include "driver/check.hpp"
#include "lsp/server_internal.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace marrow {
namespace lsp_server {

// Reading fields without exceptions: a missing or mistyped field is absent.
const json* field(const json& object, std::string_view name) {
    // The result points into the object and is valid while that object lives unchanged. A field
    // holding JSON null is found, which differs from an absent one.
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}
std::optional<std::string> string_field(const json& object, std::string_view name) {
    const json* f = field(object, name);
    if (f == nullptr || !f->is_string())
        return std::nullopt;
    return f->get_ref<const std::string&>();
}
std::optional<std::size_t> count_field(const json& object, std::string_view name) {
    const json* f = field(object, name);
    // The parser stores non-negative integers as unsigned, so -1 and 1.5 count as absent.
    if (f == nullptr || !f->is_number_unsigned())
        return std::nullopt;
    return f->get<std::size_t>();
}
std::optional<Position> position_field(const json& object, std::string_view name) {
    const json* f = field(object, name);
    if (f == nullptr)
        return std::nullopt;
    std::optional<std::size_t> line = count_field(*f, "line");
    std::optional<std::size_t> character = count_field(*f, "character");
    if (!line || !character)
        return std::nullopt;
    return Position{*line, *character};
}

json position_json(Position p) {
    return {{"line", p.line}, {"character", p.character}};
}
json range_json(Position from, Position to) {
    return {{"start", position_json(from)}, {"end", position_json(to)}};
}

// file:///a%20b/c.mw -> /a b/c.mw; other schemes have no path.
std::string path_of_uri(std::string_view uri) {
    if (!uri.starts_with("file://"))
        return {};
    // Drops the seven bytes of the scheme and keeps the slash that begins the path.
    uri.remove_prefix(7);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // Both digits must exist and be valid, otherwise the percent sign is copied as it stands.
        // "%20" gives 2 * 16 + 0 = 32, a space.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

std::string uri_of_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be found, the given one is used. Normalizing removes "." and
    // ".." by text alone, without following links on disk.
    std::string text = ec ? path : absolute.lexically_normal().string();
    std::string uri = "file://";
    for (char c : text) {
        // isalnum needs a value in the unsigned char range; a negative char would be undefined
        // behavior. Escaping goes byte by byte, so é becomes %C3%A9.
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += c;
        else
            uri += fmt::format("%{:02X}", unsigned{byte});
    }
    return uri;
}

std::string folder_of_uri(std::string_view uri) {
    // A uri with another scheme has an empty path and so gives an empty folder.
    return std::filesystem::path(path_of_uri(uri)).parent_path().string();
}

int Server::run() {
    while (!exited_ && output_ok_) {
        lsp::Frame frame = reader_.next();
        if (frame.kind == lsp::FrameKind::End)
            break;
        if (frame.kind == lsp::FrameKind::Malformed) {
            // No id could be read from such a frame, so the error carries a null one, and the
            // session goes on with the next frame.
            reply_error(nullptr, parse_error, "Malformed message header or oversized body");
            continue;
        }
        json message = json::parse(frame.body, nullptr, /* allow_exceptions= */ false);
        if (message.is_discarded()) {
            reply_error(nullptr, parse_error, "The message is not JSON");
            continue;
        }
        handle(message);
    }
    // Zero needs a shutdown request followed by an exit notification. End of input or failed
    // output without an exit gives 1.
    return shutdown_ && exited_ ? 0 : 1;
}

void Server::handle(const json& message) {
    const json* id = field(message, "id");
    std::optional<std::string> method = string_field(message, "method");
    // An absent id is valid and marks a notification. An explicit null or a fraction is not, and
    // leads to the error below.
    bool valid_id = id == nullptr || id->is_string() || id->is_number_integer();
    if (!message.is_object() || !method || !valid_id) {
        if (field(message, "result") != nullptr || field(message, "error") != nullptr)
            return; // an answer to a request of ours; the server sends none
        reply_error(valid_id && id != nullptr ? *id : json(nullptr), invalid_request,
                    "Not a request or notification");
        return;
    }
    // Static, so that the reference to it below stays valid when the message has no params.
    static const json no_params = json::object();
    const json* given = field(message, "params");
    const json& params = given != nullptr ? *given : no_params;
    if (id == nullptr)
        notification(*method, params);
    else
        request(*id, *method, params);
}

void Server::request(const json& id, const std::string& method, const json& params) {
    // Must come before the check of initialized_, since it is the request that sets it.
    if (method == "initialize") {
        initialized_ = true;
        reply(id, capabilities());
        return;
    }
    if (!initialized_) {
        reply_error(id, server_not_initialized, "The server is not initialized");
        return;
    }
    if (method == "shutdown") {
        shutdown_ = true;
        reply(id, nullptr);
        return;
    }
    using Handler = void (Server::*)(const json&, const Document&, const json&);
    // Each handler has the same signature and receives a document already looked up. A new entry
    // here also needs its provider in capabilities(), or clients will not know to ask for it.
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"textDocument/completion", &Server::completion},
        {"textDocument/hover", &Server::hover},
        {"textDocument/definition", &Server::definition},
        {"textDocument/documentSymbol", &Server::symbols},
        {"textDocument/formatting", &Server::formatting},
    };
    auto handler = handlers.find(method);
    if (handler == handlers.end()) {
        reply_error(id, method_not_found, fmt::format("Unknown method '{}'", method));
        return;
    }
    const json* document = field(params, "textDocument");
    std::optional<std::string> uri = document ? string_field(*document, "uri") : std::nullopt;
    // A missing uri is mapped to end(), so it gets the same reply as a uri that is not open.
    auto open = uri ? documents_.find(*uri) : documents_.end();
    if (open == documents_.end()) {
        reply_error(id, invalid_params, "No open document with that uri");
        return;
    }
    // Set before the handler runs, because the document passed to it does not carry its own uri.
    current_uri_ = *uri;
    (this->*handler->second)(id, open->second, params);
}

void Server::notification(const std::string& method, const json& params) {
    // Handled ahead of the initialized_ check, so that a client can end the session without ever
    // initializing it.
    if (method == "exit") {
        exited_ = true;
        return;
    }
    // Notifications get no reply, so early or incomplete ones are dropped silently.
    if (!initialized_)
        return;
    const json* document = field(params, "textDocument");
    std::optional<std::string> uri = document ? string_field(*document, "uri") : std::nullopt;
    if (!uri)
        return;
    if (method == "textDocument/didOpen") {
        std::optional<std::string> text = string_field(*document, "text");
        if (!text)
            return;
        // Opening a uri that is already open replaces its document. The document must be stored
        // before publish(), which looks it up.
        documents_.insert_or_assign(*uri, Document(std::move(*text)));
        publish(*uri);
    } else if (method == "textDocument/didChange") {
        change(*uri, params);
    } else if (method == "textDocument/didClose") {
        documents_.erase(*uri);
        // An empty list makes the client clear the diagnostics it still shows for this uri.
        send({{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", *uri}, {"diagnostics", json::array()}}}});
    }
}

// Full changes replace the text; a change with a range replaces that range.
void Server::change(const std::string& uri, const json& params) {
    auto open = documents_.find(uri);
    const json* changes = field(params, "contentChanges");
    if (open == documents_.end() || changes == nullptr || !changes->is_array())
        return;
    // Edits go to a copy, in order, each seeing the result of those before it. The stored document
    // is replaced once at the end, so diagnostics are sent once per notification.
    std::string text = open->second.text();
    for (const json& c : *changes) {
        std::optional<std::string> replacement = string_field(c, "text");
        if (!replacement)
            continue;
        const json* range = field(c, "range");
        std::optional<Position> from = range ? position_field(*range, "start") : std::nullopt;
        std::optional<Position> to = range ? position_field(*range, "end") : std::nullopt;
        if (from && to) {
            // Positions refer to the text as the earlier changes left it, so the line table has to
            // be built anew for each ranged change.
            Document current(text);
            std::size_t a = current.offset_of(*from);
            // An end before the start is raised to it, which turns a reversed range into an
            // insertion and keeps b - a from wrapping. Replacing characters 1 to 2 of "abc" with
            // "X" gives "aXc".
            std::size_t b = std::max(a, current.offset_of(*to));
            text.replace(a, b - a, *replacement);
        } else {
            text = std::move(*replacement);
        }
    }
    open->second = Document(std::move(text));
    publish(uri);
}

void Server::publish(const std::string& uri) {
    // at() throws for an unknown uri, so callers store the document first.
    const Document& doc = documents_.at(uri);
    json diagnostics = json::array();
    for (const CheckFinding& f : check_findings(doc.text(), folder_of_uri(uri))) {
        // The range covers one byte by default and the whole name when one starts exactly at the
        // finding. At the end of the text, position_of clamps the extra byte and the range is
        // empty.
        std::size_t end = f.offset + 1;
        if (auto name = doc.name_at(f.offset); name && name->first == f.offset)
            end = f.offset + name->second.size();
        // Keeps the end from falling inside a character: for a finding at the é of "aé", offset 1,
        // the end moves from 2 to 3.
        while (end < doc.text().size() &&
               (static_cast<unsigned char>(doc.text()[end]) & 0xC0) == 0x80)
            ++end;
        diagnostics.push_back(
            {{"range", range_json(doc.position_of(f.offset), doc.position_of(end))},
             {"severity", f.warning ? 2 : 1},
             {"source", "marrow"},
             {"message", f.message}});
    }
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", std::move(diagnostics)}}}});
}

json Server::capabilities() const {
    // Change 1 asks the client to send the full text each time, though change() also accepts
    // ranges. No position encoding is announced, so the protocol's default of UTF-16 applies,
    // which is what Document counts in.
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", 1}}},
              {"completionProvider", {{"triggerCharacters", {"."}}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"documentSymbolProvider", true},
              {"documentFormattingProvider", true}}},
            {"serverInfo", {{"name", "marrow"}}}};
}

} // namespace lsp_server

int run_language_server(int in_fd, int out_fd) {
    // The temporary server lives until run() returns, so this call blocks for the whole session.
    return lsp_server::Server(in_fd, out_fd).run();
}

} // namespace marrow
