// script_modules.cpp: `use` and the loading of modules. A script module runs once, in an
// interpreter of its own; every global it leaves behind becomes an export.
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/module_folder.hpp"
#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "parser/source_map.hpp"
#include "support/text_file.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace marrow {
namespace {

// Turns a `use` statement into names the running script can reach. exec() asks load_module() for
// an export list, which comes from the cache, the table of builtin modules or a script file, tried
// in that order. It then copies the requested items into the globals, or stores the whole list in
// modules_ under one name. A null list means that loading failed or that the script was halted.
// modules_loading is shared by the nested interpreters of a thread, so a name pushed for a load
// must be popped before that load returns.
std::shared_ptr<const Exports> builtin_exports(const BuiltinModule& module) {
    auto exports = std::make_shared<Exports>();
    for (const ModuleFunction& function : module.functions)
        exports->emplace_back(
            intern(function.name),
            Value::builtin(intern(fmt::format("{}.{}", module.name, function.name))));
    return exports;
}

// A function the module defined gets the module's exports as its home; one it imported keeps
// its own.
Value with_home(Value value, const Exports* home) {
    if (!value.is(ValueKind::Function) || value.as_function().home != nullptr)
        return value;
    FunctionData data = value.as_function();
    data.home = home;
    return Value::function(std::move(data));
}

// The folder part of a script's path ("" for a script in the current folder or none).
std::string script_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Script modules being loaded on this thread, outermost first: a module that imports itself,
// directly or through others, is refused instead of recursing without end.
thread_local std::vector<std::string> modules_loading;

} // namespace

std::shared_ptr<const Exports> Interpreter::load_module(const std::string& name) {
    if (auto cached = module_cache_.find(name); cached != module_cache_.end())
        return cached->second;
    for (const BuiltinModule& module : options_.modules)
        if (name == module.name)
            return builtin_exports(module);

    std::string path = name;
    std::replace(path.begin(), path.end(), '.', '/');
    std::string candidate = fmt::format("{}/{}/index.mw", modules_folder, path);
    debug_line(fmt::format("Attempting to load module from: {}", candidate));
    TextFile file = read_text_file(candidate);
    if (!file.text) {
        candidate = name + ".mw";
        debug_line(fmt::format("Attempting to load module from: {}", candidate));
        file = read_text_file(candidate);
    }
    // The folder of the script being run, when that is not the current one: `marrow app/main.mw`
    // finds app/helpers.mw from anywhere.
    const std::string folder = script_folder(script_path_);
    if (!file.text && !folder.empty()) {
        candidate = fmt::format("{}/{}.mw", folder, name);
        debug_line(fmt::format("Attempting to load module from: {}", candidate));
        file = read_text_file(candidate);
    }
    if (!file.text) {
        report_error(fmt::format("Failed to load module '{}': {}/index.mw not found in {}/ or "
                                 "{}.mw not found in current directory",
                                 name, path, modules_folder, name));
        return nullptr;
    }
    if (std::find(modules_loading.begin(), modules_loading.end(), name) != modules_loading.end()) {
        report_error(fmt::format("Failed to load module '{}': it imports itself", name));
        return nullptr;
    }

    TokenList tokens = tokenize(*file.text);
    const ast::Program program =
        options_.locations ? parse_program(tokens, /*debug=*/false,
                                           std::make_shared<SourceMap>(candidate, *file.text))
                           : parse_program(tokens, /*debug=*/false);
    if (std::optional<std::size_t> at = program.too_deep_at()) {
        report_error(fmt::format("Failed to load module '{}': {} in {}", name,
                                 too_deep_message(*file.text, *at), candidate));
        return nullptr;
    }
    auto exports = std::make_shared<Exports>();
    {
        modules_loading.push_back(name);
        Interpreter module(options_);
        module.set_script_path(script_path_);
        module.script_arguments_ = script_arguments_;
        debug_line(fmt::format("Parsed {} statements from {}", program.size(), candidate));
        module.run_module(program);
        if (module.flow_.halted) { // a module cut short is neither cached nor bound
            modules_loading.pop_back();
            flow_.halted = true;
            if (module.exit_status_) // exit() in the module ends the whole run
                exit_status_ = module.exit_status_;
            return nullptr;
        }
        for (auto& [export_name, value] : module.globals()) {
            debug_line(fmt::format("Exporting: {} = {}", symbol_name(export_name),
                                   value.is(ValueKind::Function) ? "\"Function\"" : "\"Other\""));
            exports->emplace_back(export_name, with_home(std::move(value), exports.get()));
        }
        // Functions it imported keep their homes: those exports must live as long as this
        // interpreter.
        for (auto& [loaded_name, loaded] : module.module_cache_)
            kept_modules_.push_back(loaded);
        for (auto& kept : module.kept_modules_)
            kept_modules_.push_back(std::move(kept));
        modules_loading.pop_back();
    }
    debug_line(fmt::format("Module {} has {} exports", name, exports->size()));
    module_cache_.emplace(name, exports);
    return exports;
}

void Interpreter::exec(const ast::Use& s) {
    std::shared_ptr<const Exports> exports = load_module(std::string(s.module));
    ensure_slots(); // the module's functions hold names of its own
    if (!exports) {
        if (!flow_.halted)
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
    const Symbol bound = intern(binding);
    modules_[bound] = exports;
    if (module_names_.size() <= bound)
        module_names_.resize(bound + 1, 0);
    module_names_[bound] = 1;
    debug_line(fmt::format("Module '{}' stored as '{}' with {} exports", s.module, binding,
                           exports->size()));
}

} // namespace marrow
