// The pages of the process: one table shared by every interpreter (script modules included),
// guarded by one lock. Pages are only ever added; the first page registered for a path is the one
// served.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace marrow::http {

// Registers content for path; a path registered before keeps its first content.
void add_route(std::string path, std::string_view content);

// Forgets every page: a script run again under --watch starts with none.
void clear_routes();

// The complete 200 response for the page at path, or null when no page has that path.
std::shared_ptr<const std::string> find_route(std::string_view path);

} // namespace marrow::http
