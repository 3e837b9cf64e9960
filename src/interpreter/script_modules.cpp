// script_modules.cpp: `use` and the loading of modules. A script module runs once, in an
// interpreter of its own; every global it leaves behind becomes an export.
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/text_file.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace marrow {
namespace {

constexpr std::string_view sdl2_exports[] = {"init",
                                             "create_window",
                                             "destroy_window",
                                             "set_window_title",
                                             "set_window_mode",
                                             "get_window_mode",
                                             "clear_screen",
                                             "render_present",
                                             "set_draw_color",
                                             "set_max_fps",
                                             "delta_time",
                                             "draw_point",
                                             "draw_line",
                                             "draw_rect",
                                             "fill_rect",
                                             "draw_circle",
                                             "fill_circle",
                                             "draw_triangle",
                                             "fill_triangle",
                                             "fill_polygon",
                                             "draw_polygon",
                                             "get_window_width",
                                             "get_window_height",
                                             "is_window_open",
                                             "get_input_pressed",
                                             "get_input_released",
                                             "get_input_held"};
constexpr std::string_view http_exports[] = {"page", "template", "json", "status",
                                             "send", "get",      "post", "serve"};
constexpr std::string_view files_exports[] = {"read",    "write",         "append",        "delete",
                                              "exists",  "create_folder", "delete_folder", "list",
                                              "is_file", "is_folder",     "start"};

template <std::size_t N>
std::shared_ptr<const Exports> builtin_exports(std::string_view module,
                                               const std::string_view (&names)[N]) {
    auto exports = std::make_shared<Exports>();
    for (std::string_view name : names)
        exports->emplace_back(intern(name),
                              Value::builtin(intern(fmt::format("{}.{}", module, name))));
    return exports;
}

// Script modules being loaded on this thread, outermost first: a module that imports itself,
// directly or through others, is refused instead of recursing without end.
thread_local std::vector<std::string> modules_loading;

} // namespace

std::shared_ptr<const Exports> Interpreter::load_module(const std::string& name) {
    if (auto cached = module_cache_.find(name); cached != module_cache_.end())
        return cached->second;
    if (name == "sdl2")
        return builtin_exports("sdl2", sdl2_exports);
    if (name == "http")
        return builtin_exports("http", http_exports);
    if (name == "files")
        return builtin_exports("files", files_exports);

    std::string path = name;
    std::replace(path.begin(), path.end(), '.', '/');
    std::string candidate = ".marrow/modules/" + path + "/index.mw";
    debug_line(fmt::format("Attempting to load module from: {}", candidate));
    TextFile file = read_text_file(candidate);
    if (!file.text) {
        candidate = name + ".mw";
        debug_line(fmt::format("Attempting to load module from: {}", candidate));
        file = read_text_file(candidate);
    }
    if (!file.text) {
        report_error(fmt::format("Failed to load module '{}': {}/index.mw not found in "
                                 ".marrow/modules/ or {}.mw not found in current directory",
                                 name, path, name));
        return nullptr;
    }
    if (std::find(modules_loading.begin(), modules_loading.end(), name) != modules_loading.end()) {
        report_error(fmt::format("Failed to load module '{}': it imports itself", name));
        return nullptr;
    }

    TokenList tokens = tokenize(*file.text);
    const ast::Program program = parse_program(tokens, /*debug=*/false);
    auto exports = std::make_shared<Exports>();
    {
        modules_loading.push_back(name);
        Interpreter module(options_);
        debug_line(fmt::format("Parsed {} statements from {}", program.size(), candidate));
        for (const ast::Stmt& stmt : program)
            module.execute(stmt);
        for (auto& [export_name, value] : module.globals()) {
            debug_line(fmt::format("Exporting: {} = {}", symbol_name(export_name),
                                   value.is(ValueKind::Function) ? "\"Function\"" : "\"Other\""));
            exports->emplace_back(export_name, std::move(value));
        }
        modules_loading.pop_back();
    }
    debug_line(fmt::format("Module {} has {} exports", name, exports->size()));
    module_cache_.emplace(name, exports);
    return exports;
}

void Interpreter::exec(const ast::Use& s) {
    std::shared_ptr<const Exports> exports = load_module(std::string(s.module));
    if (!exports) {
        report_error(fmt::format("Failed to import module '{}'", s.module));
        return;
    }
    if (s.items) {
        // Items go straight into the globals, also inside a function and whatever `global` says.
        for (std::string_view item : *s.items) {
            Symbol wanted = intern(item);
            auto found = std::find_if(exports->begin(), exports->end(),
                                      [&](const auto& entry) { return entry.first == wanted; });
            if (found == exports->end()) {
                report_error(fmt::format("Module '{}' does not export '{}'", s.module, item));
                continue;
            }
            set_global(slot(wanted), wanted, found->second);
        }
        return;
    }
    std::string_view binding;
    if (s.alias) {
        binding = *s.alias;
        debug_line(fmt::format("Loading module '{}' with alias '{}'", s.module, binding));
    } else {
        auto dot = s.module.rfind('.');
        binding = dot == std::string_view::npos ? s.module : s.module.substr(dot + 1);
        debug_line(fmt::format("Loading module '{}' with default name '{}'", s.module, binding));
    }
    modules_[intern(binding)] = exports;
    debug_line(fmt::format("Module '{}' stored as '{}' with {} exports", s.module, binding,
                           exports->size()));
}

} // namespace marrow
