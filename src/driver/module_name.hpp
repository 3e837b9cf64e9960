// Names of installable modules and the relative paths they and their files use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marrow {

struct ModuleName {
    std::string author;
    std::string module;

    // author.module, whichever form was typed.
    std::string display() const { return author + "." + module; }
    // .marrow/modules/author/module
    std::string folder() const;
};

// Splits "author/module" or "author.module": at the first "/" with text on both sides, else at
// the first "." with text on both sides. Nothing when neither works or when a part is not a safe
// relative path (so "../x", "a/." and "./b" are refused too).
std::optional<ModuleName> split_module_name(std::string_view name);

// True when the path stays inside the folder it is joined to: no root or drive prefix, and no
// component (split at "/" and at "\") that is empty, "." or "..", and no %XX escape of ".",
// "/" or "\", which the address would decode into one.
bool is_safe_relative_path(std::string_view path);

} // namespace marrow
