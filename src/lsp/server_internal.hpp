// lsp/server_internal.hpp: what the language server's files share: the protocol's error codes,
// reading and writing its JSON, and the Server class whose members they define.
#pragma once

#include "lsp/document.hpp"
#include "lsp/transport.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrow::lsp_server {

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

// Reading fields without exceptions: a missing or mistyped field is absent.
const json* field(const json& object, std::string_view name);
std::optional<std::string> string_field(const json& object, std::string_view name);
std::optional<Position> position_field(const json& object, std::string_view name);
json range_json(Position from, Position to);

std::string uri_of_path(const std::string& path);
// The folder of the file a file:// uri names; empty for other schemes.
std::string folder_of_uri(std::string_view uri);

// A script module a document uses, read with what it defines at its top level.
struct ModuleText {
    std::string path;
    std::vector<Definition> exports;
};

class Server {
  public:
    Server(int in_fd, int out_fd) : reader_(in_fd), out_fd_(out_fd) {}

    int run();

  private:
    // server.cpp: reading and answering messages, the open documents and their diagnostics.
    void handle(const json& message);
    void request(const json& id, const std::string& method, const json& params);
    void notification(const std::string& method, const json& params);
    void change(const std::string& uri, const json& params);
    void publish(const std::string& uri);
    json capabilities() const;

    // server_requests.cpp: the requests on a document.
    std::optional<ModuleText> script_module(const Document& doc, std::string_view binding);
    static json item(std::string_view label, int kind, std::string detail = {},
                     std::string_view doc = {});
    void completion(const json& id, const Document& doc, const json& params);
    void hover(const json& id, const Document& doc, const json& params);
    static std::string markdown(const std::string& code, std::string_view doc);
    std::optional<std::string> hover_text(const Document& doc, const std::string& module,
                                          const std::string& name);
    static json location(const std::string& uri, const Document& doc, std::size_t offset,
                         std::size_t length);
    static const Definition* find_definition(const std::vector<Definition>& in,
                                             const std::string& name);
    void definition(const json& id, const Document& doc, const json& params);
    void symbols(const json& id, const Document& doc, const json&);
    void formatting(const json& id, const Document& doc, const json&);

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

} // namespace marrow::lsp_server
