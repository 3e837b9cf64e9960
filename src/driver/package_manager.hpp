// The module commands: install, upgrade, uninstall and list script modules in .marrow/modules,
// fetched from a module repository of plain files through curl. Each returns nothing on success
// or the message the driver reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marrow {

// The repository's address without a trailing slash: MARROW_REPOSITORY when set and not empty,
// else the default.
std::string repository_base();

std::optional<std::string> install(std::string_view name);
// Fetches the module again and swaps it in only when every file arrived; on failure the
// installed copy is left as it was.
std::optional<std::string> upgrade(std::string_view name);
std::optional<std::string> uninstall(std::string_view name);
std::optional<std::string> list_modules();

} // namespace marrow
