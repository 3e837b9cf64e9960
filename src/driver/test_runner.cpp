#include "driver/test_runner.hpp"

#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "parser/parser.hpp"
#include "parser/source_map.hpp"
#include "support/output.hpp"
#include "support/symbol.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace marrow {

namespace {

namespace fs = std::filesystem;

bool is_test_file(const fs::path& path) {
    std::string name = path.filename().string();
    return name.size() > 8 && name.ends_with("_test.mw");
}

// The test files below a folder, in name order; hidden folders (.git, .marrow) are skipped.
void find_tests(const fs::path& folder, std::vector<std::string>& out) {
    std::error_code ec;
    std::vector<std::string> found;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_directory(ec) && name.starts_with(".")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && is_test_file(it->path()))
            found.push_back(it->path().lexically_normal().string());
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
};

// The test functions a file defines at its top level, in text order.
std::vector<Symbol> test_functions(const ast::Program& program) {
    std::vector<Symbol> names;
    for (const ast::Stmt& stmt : program) {
        const auto* function = ast::get_if<ast::Function>(stmt);
        if (function != nullptr && symbol_name(function->name).starts_with("test_") &&
            std::find(names.begin(), names.end(), function->name) == names.end())
            names.push_back(function->name);
    }
    return names;
}

// One test: the file's top level in a fresh interpreter, then the function. It passes when no
// error was reported on the way.
bool run_test(const ast::Program& program, Symbol name) {
    const std::size_t errors = reported_error_count();
    InterpreterOptions options;
    options.modules = builtin_modules();
    options.locations = true;
    Interpreter interp(options);
    interp.run_program(program);
    interp.clear_control_flow();
    if (interp.get_variable(name).is(ValueKind::Function) && !interp.exit_status()) {
        // Called as an entry of its own, so that an error shows the test's places above it.
        const std::string call = fmt::format("{}()", symbol_name(name));
        const TokenList tokens = tokenize(call);
        const ast::Program entry =
            parse_program(tokens, /* debug= */ false, std::make_shared<SourceMap>("<test>", call));
        interp.run_entry(entry);
    }
    flush_out();
    return reported_error_count() == errors && !interp.exit_status();
}

void run_file(const std::string& path, Counts& counts) {
    TextFile file = read_text_file(path);
    if (!file.text) {
        write_err(fmt::format("{}: Failed to read the file: {}\n", path, file.error));
        ++counts.failed;
        return;
    }
    const TokenList tokens = tokenize(*file.text);
    const ast::Program program =
        parse_program(tokens, /* debug= */ false, std::make_shared<SourceMap>(path, *file.text));
    if (std::optional<std::size_t> at = program.too_deep_at()) {
        write_err(fmt::format("{}: {}\n", path, too_deep_message(*file.text, *at)));
        ++counts.failed;
        return;
    }
    for (Symbol name : test_functions(program)) {
        bool ok = run_test(program, name);
        write_out(fmt::format("{} {}: {}\n", ok ? "ok  " : "FAIL", path, symbol_name(name)));
        ++(ok ? counts.passed : counts.failed);
    }
}

} // namespace

int run_tests(std::span<const std::string> paths) {
    std::vector<std::string> files;
    if (paths.empty())
        find_tests(".", files);
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            find_tests(path, files);
        else
            files.push_back(path);
    }
    if (files.empty()) {
        write_err("No test files (*_test.mw) found\n");
        return 1;
    }
    Counts counts;
    for (const std::string& path : files)
        run_file(path, counts);
    write_out(fmt::format("{} passed, {} failed\n", counts.passed, counts.failed));
    return counts.failed > 0 ? 1 : 0;
}

} // namespace marrow
