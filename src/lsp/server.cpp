#include "lsp/server.hpp"

#include "driver/check.hpp"
#include "driver/check_lint.hpp"
#include "driver/formatter.hpp"
#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "lsp/document.hpp"
#include "lsp/transport.hpp"
#include "modules/module_table.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace marrow {

namespace {

using lsp::Definition;
using lsp::DefinitionKind;
using lsp::Document;
using lsp::Position;
using nlohmann::json;

// The protocol's error codes.
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int server_not_initialized = -32002;
constexpr int request_failed = -32803;

// Completion and symbol kinds of the protocol.
constexpr int kind_method = 2;
constexpr int kind_function = 3;
constexpr int kind_variable = 6;
constexpr int kind_module = 9;
constexpr int kind_keyword = 14;
constexpr int symbol_module = 2;
constexpr int symbol_function = 12;
constexpr int symbol_variable = 13;

constexpr std::string_view keywords[] = {"let",    "def", "return", "if",       "else", "while",
                                         "for",    "in",  "break",  "continue", "true", "false",
                                         "and",    "or",  "not",    "match",    "try",  "catch",
                                         "global", "use", "as",     "null"};

// Reading fields without exceptions: a missing or mistyped field is absent.
const json* field(const json& object, std::string_view name) {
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
    uri.remove_prefix(7);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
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
    std::string text = ec ? path : absolute.lexically_normal().string();
    std::string uri = "file://";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += c;
        else
            uri += fmt::format("%{:02X}", unsigned{byte});
    }
    return uri;
}

std::string folder_of_uri(std::string_view uri) {
    return std::filesystem::path(path_of_uri(uri)).parent_path().string();
}

std::string signature(std::string_view name, const FunctionDocs& docs) {
    if (docs.args.empty() && docs.result.empty() && docs.doc.empty())
        return fmt::format("{}(...)", name); // a row not documented yet
    std::string text = fmt::format("{}({})", name, docs.args);
    if (!docs.result.empty())
        text += fmt::format(" -> {}", docs.result);
    return text;
}

std::string user_signature(const Definition& d) {
    std::string params;
    for (const std::string& p : d.params)
        params += (params.empty() ? "" : ", ") + p;
    return fmt::format("def {}({})", d.name, params);
}

const BuiltinModule* builtin_module(std::string_view name) {
    for (const BuiltinModule& module : builtin_modules())
        if (module.name == name)
            return &module;
    return nullptr;
}

const FunctionDocs* core_docs(std::string_view name) {
    for (const BuiltinEntry& entry : core_builtins())
        if (entry.name == name)
            return &entry.docs;
    for (const BuiltinModule& module : builtin_modules())
        for (const BuiltinEntry& entry : module.globals)
            if (entry.name == name)
                return &entry.docs;
    return nullptr;
}

const FunctionDocs* library_docs(std::string_view name) {
    for (const LibraryEntry& entry : library_functions())
        if (entry.name == name)
            return &entry.docs;
    return nullptr;
}

// A script module a document uses, read with what it defines at its top level.
struct ModuleText {
    std::string path;
    std::vector<Definition> exports;
};

class Server {
  public:
    Server(int in_fd, int out_fd) : reader_(in_fd), out_fd_(out_fd) {}

    int run() {
        while (!exited_ && output_ok_) {
            lsp::Frame frame = reader_.next();
            if (frame.kind == lsp::FrameKind::End)
                break;
            if (frame.kind == lsp::FrameKind::Malformed) {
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
        return shutdown_ && exited_ ? 0 : 1;
    }

  private:
    void handle(const json& message) {
        const json* id = field(message, "id");
        std::optional<std::string> method = string_field(message, "method");
        bool valid_id = id == nullptr || id->is_string() || id->is_number_integer();
        if (!message.is_object() || !method || !valid_id) {
            if (field(message, "result") != nullptr || field(message, "error") != nullptr)
                return; // an answer to a request of ours; the server sends none
            reply_error(valid_id && id != nullptr ? *id : json(nullptr), invalid_request,
                        "Not a request or notification");
            return;
        }
        static const json no_params = json::object();
        const json* given = field(message, "params");
        const json& params = given != nullptr ? *given : no_params;
        if (id == nullptr)
            notification(*method, params);
        else
            request(*id, *method, params);
    }

    void request(const json& id, const std::string& method, const json& params) {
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
        auto open = uri ? documents_.find(*uri) : documents_.end();
        if (open == documents_.end()) {
            reply_error(id, invalid_params, "No open document with that uri");
            return;
        }
        current_uri_ = *uri;
        (this->*handler->second)(id, open->second, params);
    }

    void notification(const std::string& method, const json& params) {
        if (method == "exit") {
            exited_ = true;
            return;
        }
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
            documents_.insert_or_assign(*uri, Document(std::move(*text)));
            publish(*uri);
        } else if (method == "textDocument/didChange") {
            change(*uri, params);
        } else if (method == "textDocument/didClose") {
            documents_.erase(*uri);
            send({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", *uri}, {"diagnostics", json::array()}}}});
        }
    }

    // Full changes replace the text; a change with a range replaces that range.
    void change(const std::string& uri, const json& params) {
        auto open = documents_.find(uri);
        const json* changes = field(params, "contentChanges");
        if (open == documents_.end() || changes == nullptr || !changes->is_array())
            return;
        std::string text = open->second.text();
        for (const json& c : *changes) {
            std::optional<std::string> replacement = string_field(c, "text");
            if (!replacement)
                continue;
            const json* range = field(c, "range");
            std::optional<Position> from = range ? position_field(*range, "start") : std::nullopt;
            std::optional<Position> to = range ? position_field(*range, "end") : std::nullopt;
            if (from && to) {
                Document current(text);
                std::size_t a = current.offset_of(*from);
                std::size_t b = std::max(a, current.offset_of(*to));
                text.replace(a, b - a, *replacement);
            } else {
                text = std::move(*replacement);
            }
        }
        open->second = Document(std::move(text));
        publish(uri);
    }

    void publish(const std::string& uri) {
        const Document& doc = documents_.at(uri);
        json diagnostics = json::array();
        for (const CheckFinding& f : check_findings(doc.text(), folder_of_uri(uri))) {
            std::size_t end = f.offset + 1;
            if (auto name = doc.name_at(f.offset); name && name->first == f.offset)
                end = f.offset + name->second.size();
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

    json capabilities() const {
        return {{"capabilities",
                 {{"textDocumentSync", {{"openClose", true}, {"change", 1}}},
                  {"completionProvider", {{"triggerCharacters", {"."}}}},
                  {"hoverProvider", true},
                  {"definitionProvider", true},
                  {"documentSymbolProvider", true},
                  {"documentFormattingProvider", true}}},
                {"serverInfo", {{"name", "marrow"}}}};
    }

    std::optional<ModuleText> script_module(const Document& doc, std::string_view binding) {
        for (const Definition& d : doc.definitions()) {
            if (d.kind != DefinitionKind::Module || d.name != binding)
                continue;
            std::optional<std::string> path = module_file(d.module, folder_of_uri(current_uri_));
            if (!path)
                return std::nullopt;
            TextFile file = read_text_file(*path);
            if (!file.text)
                return std::nullopt;
            ModuleText module{*path, {}};
            for (Definition& e : lsp::definitions_of(*file.text))
                if (e.top_level)
                    module.exports.push_back(std::move(e));
            // Its positions are of its own text; keep that text's document for them.
            module_documents_.insert_or_assign(*path, Document(std::move(*file.text)));
            return module;
        }
        return std::nullopt;
    }

    static json item(std::string_view label, int kind, std::string detail = {},
                     std::string_view doc = {}) {
        json out = {{"label", label}, {"kind", kind}};
        if (!detail.empty())
            out["detail"] = std::move(detail);
        if (!doc.empty())
            out["documentation"] = doc;
        return out;
    }

    void completion(const json& id, const Document& doc, const json& params) {
        std::optional<Position> at = position_field(params, "position");
        if (!at) {
            reply_error(id, invalid_params, "A position is required");
            return;
        }
        std::size_t offset = doc.offset_of(*at);
        std::size_t start = offset;
        while (start > 0 && lsp::is_name_byte(doc.text()[start - 1]))
            --start;
        std::string prefix = doc.text().substr(start, offset - start);
        std::string module = doc.module_before(start);
        json items = json::array();
        auto fits = [&](std::string_view name) { return name.starts_with(prefix); };
        if (!module.empty()) {
            if (const BuiltinModule* builtin = builtin_module(module)) {
                for (const ModuleFunction& f : builtin->functions)
                    if (fits(f.name))
                        items.push_back(
                            item(f.name, kind_method, signature(f.name, f.docs), f.docs.doc));
            } else if (std::optional<ModuleText> script = script_module(doc, module)) {
                std::unordered_set<std::string> seen;
                for (const Definition& d : script->exports)
                    if (fits(d.name) && seen.insert(d.name).second)
                        items.push_back(
                            item(d.name,
                                 d.kind == DefinitionKind::Function ? kind_function : kind_variable,
                                 d.kind == DefinitionKind::Function ? user_signature(d)
                                                                    : std::string()));
            }
            reply(id, {{"isIncomplete", false}, {"items", std::move(items)}});
            return;
        }
        std::unordered_set<std::string> seen;
        auto add = [&](std::string_view name, int kind, std::string detail,
                       std::string_view documentation) {
            if (fits(name) && seen.emplace(name).second)
                items.push_back(item(name, kind, std::move(detail), documentation));
        };
        for (std::string_view k : keywords)
            add(k, kind_keyword, {}, {});
        for (const Definition& d : doc.definitions())
            add(d.name,
                d.kind == DefinitionKind::Function ? kind_function
                : d.kind == DefinitionKind::Module ? kind_module
                                                   : kind_variable,
                d.kind == DefinitionKind::Function ? user_signature(d) : std::string(), {});
        for (const BuiltinEntry& e : core_builtins())
            add(e.name, kind_function, signature(e.name, e.docs), e.docs.doc);
        for (const LibraryEntry& e : library_functions())
            add(e.name, kind_function, signature(e.name, e.docs), e.docs.doc);
        for (const BuiltinModule& m : builtin_modules()) {
            add(m.name, kind_module, {}, {});
            for (const BuiltinEntry& e : m.globals)
                add(e.name, kind_function, signature(e.name, e.docs), e.docs.doc);
        }
        reply(id, {{"isIncomplete", false}, {"items", std::move(items)}});
    }

    // What the name at the position is: its signature and one line of documentation.
    void hover(const json& id, const Document& doc, const json& params) {
        std::optional<Position> at = position_field(params, "position");
        auto name = at ? doc.name_at(doc.offset_of(*at)) : std::nullopt;
        if (!name) {
            reply(id, nullptr);
            return;
        }
        std::string module = doc.module_before(name->first);
        std::optional<std::string> text = hover_text(doc, module, name->second);
        if (!text) {
            reply(id, nullptr);
            return;
        }
        reply(id, {{"contents", {{"kind", "markdown"}, {"value", *text}}},
                   {"range", range_json(doc.position_of(name->first),
                                        doc.position_of(name->first + name->second.size()))}});
    }

    static std::string markdown(const std::string& code, std::string_view doc) {
        std::string text = fmt::format("```marrow\n{}\n```", code);
        if (!doc.empty())
            text += fmt::format("\n{}", doc);
        return text;
    }

    std::optional<std::string> hover_text(const Document& doc, const std::string& module,
                                          const std::string& name) {
        if (!module.empty()) {
            if (const BuiltinModule* builtin = builtin_module(module)) {
                for (const ModuleFunction& f : builtin->functions)
                    if (f.name == name)
                        return markdown(signature(fmt::format("{}.{}", module, name), f.docs),
                                        f.docs.doc);
                return std::nullopt;
            }
            if (std::optional<ModuleText> script = script_module(doc, module))
                for (const Definition& d : script->exports)
                    if (d.name == name && d.kind == DefinitionKind::Function)
                        return markdown(user_signature(d), {});
            return std::nullopt;
        }
        if (const FunctionDocs* docs = core_docs(name))
            return markdown(signature(name, *docs), docs->doc);
        for (const Definition& d : doc.definitions())
            if (d.name == name && d.kind == DefinitionKind::Function)
                return markdown(user_signature(d), {});
        if (const FunctionDocs* docs = library_docs(name))
            return markdown(signature(name, *docs), docs->doc);
        if (builtin_module(name) != nullptr)
            return markdown(fmt::format("use {}", name), "A built-in module.");
        for (const Definition& d : doc.definitions())
            if (d.name == name && d.kind == DefinitionKind::Module)
                return markdown(fmt::format("use {}", d.module), {});
        return std::nullopt;
    }

    static json location(const std::string& uri, const Document& doc, std::size_t offset,
                         std::size_t length) {
        return {{"uri", uri},
                {"range", range_json(doc.position_of(offset), doc.position_of(offset + length))}};
    }

    // Functions first, then top-level variables, then any definition of the name.
    static const Definition* find_definition(const std::vector<Definition>& in,
                                             const std::string& name) {
        const Definition* found = nullptr;
        int best = 4;
        for (const Definition& d : in) {
            if (d.name != name)
                continue;
            int rank = d.kind == DefinitionKind::Function ? 0
                       : d.kind == DefinitionKind::Module ? 1
                       : d.top_level                      ? 2
                                                          : 3;
            if (rank < best) {
                best = rank;
                found = &d;
            }
        }
        return found;
    }

    void definition(const json& id, const Document& doc, const json& params) {
        std::optional<Position> at = position_field(params, "position");
        auto name = at ? doc.name_at(doc.offset_of(*at)) : std::nullopt;
        if (!name) {
            reply(id, nullptr);
            return;
        }
        std::string module = doc.module_before(name->first);
        if (!module.empty()) {
            std::optional<ModuleText> script = script_module(doc, module);
            const Definition* d = script ? find_definition(script->exports, name->second) : nullptr;
            if (d == nullptr) {
                reply(id, nullptr);
                return;
            }
            reply(id, location(uri_of_path(script->path), module_documents_.at(script->path),
                               d->offset, d->name.size()));
            return;
        }
        const Definition* d = find_definition(doc.definitions(), name->second);
        if (d == nullptr) {
            reply(id, nullptr);
            return;
        }
        if (d->kind == DefinitionKind::Module &&
            doc.position_of(d->offset).line == doc.position_of(name->first).line) {
            // On the use statement itself: the module's file.
            std::optional<std::string> path = module_file(d->module, folder_of_uri(current_uri_));
            if (path) {
                reply(id,
                      {{"uri", uri_of_path(*path)}, {"range", range_json(Position{}, Position{})}});
                return;
            }
        }
        reply(id, location(current_uri_, doc, d->offset, d->name.size()));
    }

    void symbols(const json& id, const Document& doc, const json&) {
        json out = json::array();
        std::unordered_set<std::string> seen;
        for (const Definition& d : doc.definitions()) {
            if (!d.top_level || !seen.insert(d.name).second)
                continue;
            json range =
                range_json(doc.position_of(d.offset), doc.position_of(d.offset + d.name.size()));
            int kind = d.kind == DefinitionKind::Function ? symbol_function
                       : d.kind == DefinitionKind::Module ? symbol_module
                                                          : symbol_variable;
            json symbol = {
                {"name", d.name}, {"kind", kind}, {"range", range}, {"selectionRange", range}};
            if (d.kind == DefinitionKind::Function)
                symbol["detail"] = user_signature(d);
            out.push_back(std::move(symbol));
        }
        reply(id, std::move(out));
    }

    void formatting(const json& id, const Document& doc, const json&) {
        Formatted result = format_source(doc.text());
        if (!result.text) {
            reply_error(id, request_failed, fmt::format("Not formatted: {}", result.error));
            return;
        }
        json edits = json::array();
        if (*result.text != doc.text())
            edits.push_back({{"range", range_json(Position{}, doc.end())},
                             {"newText", std::move(*result.text)}});
        reply(id, std::move(edits));
    }

    void reply(const json& id, json result) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    }
    void reply_error(const json& id, int code, std::string message) {
        send({{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", std::move(message)}}}});
    }
    void send(const json& message) {
        // Text that is not UTF-8 (a file read from disk) is replaced rather than refused.
        std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
        output_ok_ = output_ok_ && lsp::write_frame(out_fd_, body);
    }

    lsp::FrameReader reader_;
    int out_fd_;
    bool output_ok_ = true;
    bool initialized_ = false;
    bool shutdown_ = false;
    bool exited_ = false;
    std::map<std::string, Document> documents_;
    std::map<std::string, Document> module_documents_;
    std::string current_uri_;
};

} // namespace

int run_language_server(int in_fd, int out_fd) {
    return Server(in_fd, out_fd).run();
}

} // namespace marrow
