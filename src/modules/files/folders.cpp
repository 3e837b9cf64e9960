// folders.cpp: creating, deleting and listing folders.
#include "modules/files/operations.hpp"
#include "support/utf8_text.hpp"

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace marrow::files {
namespace {

bool is_existing_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without its last component ("a/b/" gives "a"); empty when there is none left.
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    path.resize(slash);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.empty() ? "/" : path;
}

// mkdir that takes an existing folder (or a link to one) as success; 0 or the errno.
int make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    int err = errno;
    return err == EEXIST && is_existing_folder(path) ? 0 : err;
}

// Creates path and its missing parents: walks up until a level exists or can be made, then makes
// the levels below it, top down. 0 or the errno of the level that failed.
int make_folders(const std::string& path) {
    std::vector<std::string> missing;
    std::string current = path;
    for (;;) {
        int err = make_folder(current);
        if (err == 0)
            break;
        std::string parent = parent_of(current);
        if (err != ENOENT || parent.empty() || parent == current)
            return err;
        missing.push_back(std::move(current));
        current = std::move(parent);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (int err = make_folder(*level); err != 0)
            return err;
    }
    return 0;
}

// Removes the folder with everything in it. Links inside are removed, never followed; a path
// that is missing, a file or a link fails rather than being taken for an empty folder. The path
// is judged without its trailing slashes, which would make the system follow a last link. A last
// component "." or ".." (and the root) is refused before anything is touched, as `rm -rf`
// refuses it: the folder it names is the current one or a parent of the path's own folders.
int remove_tree(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    if (last == "." || last == ".." || path == "/")
        return EINVAL;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec ? ec.value() : 0;
}

} // namespace

Value create_folder(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("create_folder requires a folder path");
    std::string storage;
    const std::string& path = text_of(args[0], storage);
    int err = reaches_system_whole(path) ? make_folders(path) : EINVAL;
    return err == 0 ? Value() : system_failure("Failed to create folder", path, err);
}

// Without a truthy second argument only an empty folder goes (rmdir).
Value delete_folder(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("delete_folder requires a folder path");
    std::string storage;
    const std::string& path = text_of(args[0], storage);
    const bool recursive = args.size() >= 2 && is_truthy(args[1]);
    int err = EINVAL;
    if (reaches_system_whole(path))
        err = recursive ? remove_tree(path) : (::rmdir(path.c_str()) == 0 ? 0 : errno);
    return err == 0 ? Value() : system_failure("Failed to delete folder", path, err);
}

// Names in the order the system gives them; "." and "..", entries that cannot be read and names
// that are not UTF-8 are left out.
Value list(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("list requires a folder path");
    std::string storage;
    const std::string& path = text_of(args[0], storage);
    if (!reaches_system_whole(path))
        return system_failure("Failed to list folder", path, EINVAL);
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return system_failure("Failed to list folder", path, errno);
    ArrayItems names;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !is_valid_utf8(name))
            continue;
        names.push_back(Value::string(std::string(name)));
    }
    ::closedir(folder);
    return Value::array(std::move(names));
}

} // namespace marrow::files
