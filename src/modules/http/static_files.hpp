// Files of the static folders: which file a request path names (never one outside its folder),
// its content type, and the dates of Last-Modified and If-Modified-Since.
#pragma once

#include "modules/http/web_routes.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace marrow::http {

struct StaticFile {
    enum class Found { NotMine, Missing, AddSlash, File } found = Found::NotMine;
    int fd = -1; // open for reading when found is File; the caller closes it
    std::uint64_t size = 0;
    std::time_t modified = 0;
    std::string_view content_type;
};

// The file that the path of a request (as sent, without its query) names in the first static
// folder whose prefix it starts with. Segments are percent-decoded one by one; a segment that
// decodes to "." or "..", or holds "/", "\" or NUL, is Missing, and so is a file whose real path
// (symbolic links followed) leaves the folder. A folder is answered by its index.html, and asked
// for with a trailing slash (AddSlash otherwise).
StaticFile open_static(std::string_view path, const std::vector<StaticFolder>& folders);

// The content type sent for a file name, by extension; text types with charset=utf-8.
std::string_view content_type_for(std::string_view name);

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string http_date(std::time_t time);
std::optional<std::time_t> parse_http_date(std::string_view text);

} // namespace marrow::http
