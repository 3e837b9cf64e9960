// lsp/server_requests.cpp: the language server's requests on a document: completion, hover,
// go-to-definition, document symbols and formatting.
#include "lsp/server_internal.hpp"

#include "driver/check_lint.hpp"
#include "driver/formatter.hpp"
#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "modules/module_table.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace marrow::lsp_server {
namespace {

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

} // namespace

std::optional<ModuleText> Server::script_module(const Document& doc, std::string_view binding) {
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

json Server::item(std::string_view label, int kind, std::string detail, std::string_view doc) {
    json out = {{"label", label}, {"kind", kind}};
    if (!detail.empty())
        out["detail"] = std::move(detail);
    if (!doc.empty())
        out["documentation"] = doc;
    return out;
}

void Server::completion(const json& id, const Document& doc, const json& params) {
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
                    items.push_back(item(
                        d.name, d.kind == DefinitionKind::Function ? kind_function : kind_variable,
                        d.kind == DefinitionKind::Function ? user_signature(d) : std::string()));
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
void Server::hover(const json& id, const Document& doc, const json& params) {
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

std::string Server::markdown(const std::string& code, std::string_view doc) {
    std::string text = fmt::format("```marrow\n{}\n```", code);
    if (!doc.empty())
        text += fmt::format("\n{}", doc);
    return text;
}

std::optional<std::string> Server::hover_text(const Document& doc, const std::string& module,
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

json Server::location(const std::string& uri, const Document& doc, std::size_t offset,
                      std::size_t length) {
    return {{"uri", uri},
            {"range", range_json(doc.position_of(offset), doc.position_of(offset + length))}};
}

// Functions first, then top-level variables, then any definition of the name.
const Definition* Server::find_definition(const std::vector<Definition>& in,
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

void Server::definition(const json& id, const Document& doc, const json& params) {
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
        reply(id, location(uri_of_path(script->path), module_documents_.at(script->path), d->offset,
                           d->name.size()));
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
            reply(id, {{"uri", uri_of_path(*path)}, {"range", range_json(Position{}, Position{})}});
            return;
        }
    }
    reply(id, location(current_uri_, doc, d->offset, d->name.size()));
}

void Server::symbols(const json& id, const Document& doc, const json&) {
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

void Server::formatting(const json& id, const Document& doc, const json&) {
    Formatted result = format_source(doc.text());
    if (!result.text) {
        reply_error(id, request_failed, fmt::format("Not formatted: {}", result.error));
        return;
    }
    json edits = json::array();
    if (*result.text != doc.text())
        edits.push_back(
            {{"range", range_json(Position{}, doc.end())}, {"newText", std::move(*result.text)}});
    reply(id, std::move(edits));
}

} // namespace marrow::lsp_server
