/*
 * Turns a request path into an open file from the static folders, and converts file times to and
 * from the HTTP date form. open_static picks the folder by prefix, builds a file path from the
 * decoded segments and hands it to open_inside, which resolves symbolic links and opens the file
 * only if the result still lies in the folder. A successful lookup passes an open descriptor to
 * the caller; the other outcomes leave fd at -1. The functions keep no state between calls.
 */
#include "modules/http/static_files.hpp"

#include "modules/http/web_request.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marrow::http {
namespace {

// The real path of path, or nothing when it does not exist.
std::optional<std::string> real_path(const std::string& path) {
    // realpath needs room for PATH_MAX bytes when it is given a buffer.
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

// Compares text only, so both arguments must be real paths and folder must not be empty. The
// character after the folder must be a slash: with folder "/srv/www", "/srv/www2/a" is refused
// because path[8] is '2'. A folder that ends in a slash, such as "/", already holds that boundary.
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// Opens a regular file whose real path is inside folder.
StaticFile open_inside(const std::string& path, const std::string& folder) {
    StaticFile file;
    file.found = StaticFile::Found::Missing;
    std::optional<std::string> real = real_path(path);
    if (!real || !inside(*real, folder))
        return file;
    // Opens the resolved path, not the requested one; O_NOFOLLOW makes the open fail if its last
    // component has become a symbolic link since it was resolved.
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0)
        return file;
    // Asks the descriptor rather than the path, so type, size and time all belong to the file that
    // was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return file;
    }
    file.found = StaticFile::Found::File;
    file.fd = fd;
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.modified = info.st_mtime;
    // Goes by the real name: a link "latest" to "report.pdf" is sent as application/pdf.
    file.content_type = content_type_for(*real);
    return file;
}

StaticFile found(StaticFile::Found what) {
    StaticFile file;
    file.found = what;
    return file;
}

} // namespace

StaticFile open_static(std::string_view path, const std::vector<StaticFolder>& folders) {
    for (const StaticFolder& folder : folders) {
        const std::string& prefix = folder.prefix;
        // The prefix must end at a segment boundary: "/static" takes "/static" and "/static/a",
        // but not "/statics".
        if (prefix != "/" && (!path.starts_with(prefix) ||
                              (path.size() > prefix.size() && path[prefix.size()] != '/')))
            continue;
        std::string_view rest = prefix == "/" ? path : path.substr(prefix.size());
        std::string candidate = folder.folder;
        while (!rest.empty()) {
            // The search starts at 1 to step over the leading slash: "/a/b.css" gives the segment
            // "/a" and leaves "/b.css".
            const std::size_t slash = rest.find('/', 1);
            std::string_view segment = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            if (segment.starts_with('/'))
                segment.remove_prefix(1);
            // Doubled and trailing slashes give empty segments, which add nothing to the
            // candidate.
            if (segment.empty())
                continue;
            // Decoded after the split, so an encoded slash cannot act as a separator: "a%2Fb"
            // stays one segment and is refused below.
            const std::string name = percent_decode(segment, false);
            // The explicit length 3 keeps the NUL in the searched set; without it the literal
            // would end before it.
            if (name == "." || name == ".." ||
                name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
                return found(StaticFile::Found::Missing);
            candidate += '/';
            candidate += name;
        }
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // Without the final slash, a browser would resolve the page's relative links against
            // the parent folder.
            if (!path.ends_with('/'))
                return found(StaticFile::Found::AddSlash);
            candidate += "/index.html";
        }
        // The first folder whose prefix fits decides: a file missing there is not looked for in
        // later folders.
        return open_inside(candidate, folder.folder);
    }
    return {};
}

std::string_view content_type_for(std::string_view name) {
    // Endings are written in lower case with their dot, and the array's size must grow with a new
    // entry. The views returned point to literals, so they outlive the call.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types = {{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".pdf", "application/pdf"},
        {".wasm", "application/wasm"},
        {".mw", "text/plain; charset=utf-8"},
        {".zip", "application/zip"},
    }};
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension. Only
    // the last ending counts, so "a.tar.gz" is looked up as ".gz".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(name.substr(dot));
        for (char& c : extension)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        for (const auto& [ending, type] : types) {
            if (ending == extension)
                return type;
        }
    }
    return "application/octet-stream";
}

// Written and read by hand: strftime and strptime follow the locale, the header does not.
constexpr std::array<std::string_view, 7> day_names = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string http_date(std::time_t time) {
    // UTC, as the GMT in the header requires; tm_wday counts from Sunday, which fixes the order of
    // day_names.
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT",
                       day_names[static_cast<std::size_t>(parts.tm_wday) % 7], parts.tm_mday,
                       month_names[static_cast<std::size_t>(parts.tm_mon) % 12],
                       parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    // Gives -1 unless all the characters are used: "7 " stops after one digit and fails.
    auto number = [&](std::size_t at, std::size_t length) -> int {
        int value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return error == std::errc() && end == text.data() + at + length ? value : -1;
    };
    std::tm parts{};
    parts.tm_mday = number(5, 2);
    // An unreadable year becomes -1901 here, so the check for years below 70 refuses it along with
    // dates before 1970.
    parts.tm_year = number(12, 4) - 1900;
    parts.tm_hour = number(17, 2);
    parts.tm_min = number(20, 2);
    parts.tm_sec = number(23, 2);
    parts.tm_mon = -1;
    for (std::size_t m = 0; m < month_names.size(); ++m) {
        if (text.substr(8, 3) == month_names[m])
            parts.tm_mon = static_cast<int>(m);
    }
    if (parts.tm_mday < 1 || parts.tm_year < 70 || parts.tm_hour < 0 || parts.tm_min < 0 ||
        parts.tm_sec < 0 || parts.tm_mon < 0 || text[11] != ' ' || text[16] != ' ')
        return std::nullopt;
    // Reads the parts as UTC; mktime would apply the local time zone.
    return ::timegm(&parts);
}

} // namespace marrow::http
