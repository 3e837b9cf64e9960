#include "driver/reference_docs.hpp"

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "modules/module_table.hpp"

#include <fmt/format.h>
#include <string_view>

namespace marrow {
namespace {

// One function as the reference shows it: the name a script calls and its documentation.
struct Row {
    std::string name;
    FunctionDocs docs;
};

struct Group {
    std::string title;
    std::string anchor;
    std::string intro;
    std::vector<Row> rows;
};

constexpr std::string_view core_intro =
    "Called by a bare name. A core builtin comes before the script's own functions: a `def` of "
    "one of these names is never called by name. Bad or missing arguments give null; surplus "
    "ones are ignored.";

constexpr std::string_view library_intro =
    "Called by a bare name, or in the method form `value.f(x)` for `f(value, x)` when `value` "
    "is a variable and no module. They are looked up after the script's own functions, so a "
    "script that defines a function of one of these names keeps its own. Bad or missing "
    "arguments give null, never an error line.";

constexpr char module_intro[] =
    "Reached after `use {0};` as `{0}.name(...)`, or imported by name with `use {0} {{ name "
    "}};`. A failure gives an error value, which the statement receiving it reports.";

bool documented(const FunctionDocs& docs) {
    return !docs.result.empty() && !docs.doc.empty() && !docs.example.empty();
}

std::vector<Group> groups() {
    std::vector<Group> out;
    Group& core =
        out.emplace_back(Group{"Core builtins", "core-builtins", std::string(core_intro), {}});
    for (const BuiltinEntry& entry : core_builtins())
        core.rows.push_back({std::string(entry.name), entry.docs});
    for (const BuiltinModule& module : builtin_modules())
        for (const BuiltinEntry& entry : module.globals)
            core.rows.push_back({std::string(entry.name), entry.docs});
    Group& library = out.emplace_back(
        Group{"Library functions", "library-functions", std::string(library_intro), {}});
    for (const LibraryEntry& entry : library_functions())
        library.rows.push_back({std::string(entry.name), entry.docs});
    for (const BuiltinModule& module : builtin_modules()) {
        Group& group = out.emplace_back(Group{fmt::format("The {} module", module.name),
                                              fmt::format("the-{}-module", module.name),
                                              fmt::format(module_intro, module.name),
                                              {}});
        for (const ModuleFunction& function : module.functions)
            group.rows.push_back({fmt::format("{}.{}", module.name, function.name), function.docs});
    }
    return out;
}

void render_row(std::string& out, const Row& row) {
    out += fmt::format("### {}\n\n", row.name);
    if (!documented(row.docs)) {
        out += "Not documented yet.\n\n";
        return;
    }
    out += fmt::format("`{}({})` gives {}\n\n", row.name, row.docs.args, row.docs.result);
    out += fmt::format("{}\n\n", row.docs.doc);
    out += fmt::format("```\n{}\n```\n\n", row.docs.example);
}

} // namespace

std::string render_reference() {
    std::string out =
        "# Reference\n\n"
        "Every function a script can call: the core builtins, the library functions and the "
        "operations of the built-in modules, each with its arguments, what it gives back, how "
        "it fails and an example.\n\n"
        "This file is generated from the tables the interpreter dispatches from "
        "(`src/driver/reference_docs.cpp` renders them) and checked by "
        "`tests/unit/reference_docs_test.cpp`. Do not edit it by hand: change the row's "
        "documentation and run `MARROW_WRITE_REFERENCE=1 build/release/unit_tests "
        "--gtest_filter='Reference*'`.\n\n";
    const std::vector<Group> all = groups();
    for (const Group& group : all) {
        out += fmt::format("- [{}](#{}):", group.title, group.anchor);
        for (const Row& row : group.rows)
            out += fmt::format(" `{}`", row.name);
        out += '\n';
    }
    out += '\n';
    for (const Group& group : all) {
        out += fmt::format("## {}\n\n", group.title);
        out += fmt::format("{}\n\n", group.intro);
        for (const Row& row : group.rows)
            render_row(out, row);
    }
    out.pop_back(); // one line feed at the end
    return out;
}

std::vector<std::string> undocumented_functions() {
    std::vector<std::string> missing;
    for (const Group& group : groups())
        for (const Row& row : group.rows)
            if (!documented(row.docs))
                missing.push_back(row.name);
    return missing;
}

} // namespace marrow
